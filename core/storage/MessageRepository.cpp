#include "core/storage/MessageRepository.h"

#include "core/model/MappingRule.h"
#include "core/platform/TextHash.h"
#include "core/storage/RecordPersistence.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

namespace {

// The messages of the account's threads that carry the label, minus those in trash or spam.
constexpr std::string_view threadLabelCondition =
    "FROM messages\n"
    "WHERE messages.account_id = ?\n"
    "  AND messages.thread_id IN (\n"
    "    SELECT labelled.thread_id\n"
    "    FROM messages AS labelled\n"
    "    INNER JOIN message_labels\n"
    "        ON message_labels.account_id = labelled.account_id\n"
    "        AND message_labels.message_id = labelled.message_id\n"
    "    WHERE labelled.account_id = ? AND message_labels.label_id = ?\n"
    "  )\n"
    "  AND NOT EXISTS (\n"
    "    SELECT 1 FROM message_labels\n"
    "    WHERE message_labels.account_id = messages.account_id\n"
    "      AND message_labels.message_id = messages.message_id\n"
    "      AND message_labels.label_id IN ('TRASH', 'SPAM')\n"
    "  )";

const std::string& labelledThreadsQuery() {
    static const std::string sql = "SELECT messages.*\n" + std::string(threadLabelCondition) +
                                   "\nORDER BY messages.internal_date DESC, messages.message_id";
    return sql;
}

const std::string& labelledThreadsCount() {
    static const std::string sql = "SELECT COUNT(*)\n" + std::string(threadLabelCondition);
    return sql;
}

// Label ids of one account interned as small numbers, so per-message sets stay cheap.
class LabelTable {
public:
    int intern(std::string_view labelId) {
        if (const auto found = ids_.find(labelId); found != ids_.end()) {
            return found->second;
        }
        const auto [inserted, _] = ids_.emplace(std::string(labelId), static_cast<int>(names_.size()));
        names_.push_back(&inserted->first);
        return inserted->second;
    }
    std::optional<int> find(std::string_view labelId) const {
        const auto found = ids_.find(labelId);
        return found == ids_.end() ? std::nullopt : std::optional<int>(found->second);
    }
    const std::string& name(int id) const { return *names_[static_cast<std::size_t>(id)]; }

private:
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> ids_;
    std::vector<const std::string*> names_;
};

bool hasTimeRange(const MappingRule::Tokens& tokens) {
    return std::any_of(tokens.begin(), tokens.end(), [](const MappingRuleToken& token) {
        return token.kind == MappingRuleToken::Kind::timeRange;
    });
}

// What the rule needs of a message; whole records are read only for the messages selected.
struct Candidate {
    std::string messageId;
    std::string threadId;
    std::optional<std::int64_t> internalDate;
    bool selected = false;
};

// One account's part of the selection, in no particular order (the caller sorts the whole).
void selectAccount(DatabaseConnection& db, const MappingRule::Tokens& tokens, const std::string& accountId,
                   std::chrono::system_clock::time_point now, std::vector<MessageRecord>& selected) {
    // Every read follows the primary key, so rows come in message id order and join in one pass.
    std::vector<Candidate> candidates;
    db.forEachRow(
        "SELECT message_id, thread_id, internal_date FROM messages WHERE account_id = ? ORDER BY message_id",
        {accountId}, [&](const DatabaseRow& row) {
            candidates.push_back(
                {row.text("message_id"), row.text("thread_id"), row.optionalInteger("internal_date")});
        });

    std::unordered_map<std::string_view, std::size_t> threadIndex;
    threadIndex.reserve(candidates.size() / 2 + 1);
    std::vector<std::vector<std::size_t>> threads;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const auto [thread, added] = threadIndex.try_emplace(candidates[index].threadId, threads.size());
        if (added) {
            threads.emplace_back();
        }
        threads[thread->second].push_back(index);
    }

    LabelTable labels;
    std::vector<std::vector<int>> labelsOf(candidates.size());
    std::size_t cursor = 0;
    db.forEachRow("SELECT message_id, label_id FROM message_labels WHERE account_id = ? ORDER BY message_id",
                  {accountId}, [&](const DatabaseRow& row) {
                      const std::string_view messageId = row.textView("message_id");
                      while (cursor < candidates.size() && candidates[cursor].messageId < messageId) {
                          ++cursor;
                      }
                      if (cursor < candidates.size() && candidates[cursor].messageId == messageId) {
                          labelsOf[cursor].push_back(labels.intern(row.textView("label_id")));
                      }
                  });

    // Without a date condition the rule's answer cannot differ between a thread's messages.
    const bool datesMatter = hasTimeRange(tokens);
    const auto trash = labels.find("TRASH");
    const auto spam = labels.find("SPAM");
    std::unordered_set<std::string> threadLabels;
    std::size_t wanted = 0;
    for (const auto& members : threads) {
        threadLabels.clear();
        for (std::size_t member : members) {
            for (int label : labelsOf[member]) {
                threadLabels.insert(labels.name(label));
            }
        }
        const auto satisfies = [&](std::size_t member) {
            return MappingRule::matches(tokens, accountId, threadLabels, candidates[member].internalDate,
                                        now);
        };
        const bool threadSelected =
            datesMatter ? std::any_of(members.begin(), members.end(), satisfies) : satisfies(members.front());
        if (!threadSelected) {
            continue;
        }
        for (std::size_t member : members) {
            const auto& own = labelsOf[member];
            candidates[member].selected = std::none_of(own.begin(), own.end(), [&](int label) {
                return (trash && label == *trash) || (spam && label == *spam);
            });
            wanted += candidates[member].selected ? 1 : 0;
        }
    }
    if (wanted == 0) {
        return;
    }

    static const std::string recordsOfAccount =
        recordStatements<MessageRecord>().select + " WHERE account_id = ? ORDER BY message_id";
    cursor = 0;
    db.forEachRow(recordsOfAccount, {accountId}, [&](const DatabaseRow& row) {
        const std::string_view messageId = row.textView("message_id");
        while (cursor < candidates.size() && candidates[cursor].messageId < messageId) {
            ++cursor;
        }
        if (cursor < candidates.size() && candidates[cursor].selected &&
            candidates[cursor].messageId == messageId) {
            selected.push_back(MessageRecord::fromRow(row));
        }
    });
}

} // namespace

void MessageRepository::upsert(const MessageRecord& message,
                               const std::vector<MessageLabelRecord>& labels) const {
    dbPool->write([&](DatabaseConnection& db) { upsert(db, message, labels); });
}

std::optional<MessageRecord> MessageRepository::fetch(std::string_view accountId,
                                                      std::string_view messageId) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetch(db, accountId, messageId); });
}

std::vector<MessageRecord> MessageRepository::fetchAllMessages() const {
    return dbPool->read([](DatabaseConnection& db) { return fetchAllMessages(db); });
}

std::vector<MessageRecord> MessageRepository::cachedMessages() const {
    return dbPool->read([](DatabaseConnection& db) { return cachedMessages(db); });
}

std::vector<MessageRecord> MessageRepository::fetchAll(const MappingRecord& mapping) const {
    return dbPool->read([&](DatabaseConnection& db) { return matchingMessages(db, mapping); });
}

std::vector<MessageRecord> MessageRepository::fetchAll(std::string_view accountId,
                                                       std::string_view labelId) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetchAll(db, accountId, labelId); });
}

std::int64_t MessageRepository::countMessages(std::string_view accountId, std::string_view labelId) const {
    return dbPool->read([&](DatabaseConnection& db) { return countMessages(db, accountId, labelId); });
}

std::set<std::string> MessageRepository::draftMessageIds(std::string_view accountId) const {
    return dbPool->read([&](DatabaseConnection& db) { return messageIds(db, accountId, "DRAFT"); });
}

std::set<std::string> MessageRepository::scheduledMessageIds(std::string_view accountId) const {
    return dbPool->read([&](DatabaseConnection& db) { return messageIds(db, accountId, "SCHEDULED"); });
}

void MessageRepository::markRawCached(std::string_view accountId, std::string_view messageId,
                                      std::chrono::system_clock::time_point now) const {
    dbPool->write([&](DatabaseConnection& db) { markRawCached(db, accountId, messageId, now); });
}

void MessageRepository::markRawEvicted(std::string_view accountId, std::string_view messageId) const {
    dbPool->write([&](DatabaseConnection& db) { markRawEvicted(db, accountId, messageId); });
}

void MessageRepository::upsert(DatabaseConnection& db, const MessageRecord& message,
                               const std::vector<MessageLabelRecord>& labels) {
    bool exists = false;
    MessageRecord stored = message;
    // What Corvane itself knows of a stored message stays: when it was first stored, and its
    // downloaded copy with how that is kept (eviction must still find it). Gmail's metadata
    // replaces the rest.
    db.forEachRow("SELECT created_at, raw_cached, keep_downloaded, last_opened_at FROM messages "
                  "WHERE account_id = ? AND message_id = ?",
                  {message.accountId, message.messageId}, [&](const DatabaseRow& row) {
                      exists = true;
                      if (const auto createdAt = row.optionalInteger("created_at")) {
                          stored.createdAt = createdAt;
                      }
                      stored.rawCached = row.boolean("raw_cached");
                      stored.keepDownloaded = row.boolean("keep_downloaded");
                      stored.lastOpenedAt = row.optionalInteger("last_opened_at");
                  });
    // A row stored without one (no date known then) takes the same fallback as a new row.
    if (!stored.createdAt) {
        stored.createdAt = stored.internalDate;
    }
    // The row was looked up in this transaction, so the outcome of saving is known: update an
    // existing row, insert a new one. Syncing stores many messages, and this halves its statements.
    const DatabaseArguments arguments = recordArguments(stored);
    if (exists) {
        updateRecord<MessageRecord>(db, arguments);
        db.execute("DELETE FROM message_labels WHERE account_id = ? AND message_id = ?",
                   {message.accountId, message.messageId});
    } else {
        db.execute(recordStatements<MessageRecord>().insert, arguments);
    }
    // The message has no label rows now, so saving one of its labels inserts it unless this list
    // already did (a repeated label then changes nothing). A label of another message is saved.
    for (std::size_t index = 0; index < labels.size(); ++index) {
        const MessageLabelRecord& label = labels[index];
        if (label.accountId != message.accountId || label.messageId != message.messageId) {
            saveRecord(db, label);
            continue;
        }
        const auto earlier = labels.begin() + static_cast<std::ptrdiff_t>(index);
        if (std::find(labels.begin(), earlier, label) == earlier) {
            insertRecord(db, label);
        }
    }
}

std::optional<MessageRecord> MessageRepository::fetch(DatabaseConnection& db, std::string_view accountId,
                                                      std::string_view messageId) {
    return fetchRecord<MessageRecord>(db, {accountId, messageId});
}

std::vector<MessageRecord> MessageRepository::fetchAllMessages(DatabaseConnection& db) {
    return db.fetchAll<MessageRecord>("SELECT * FROM messages ORDER BY internal_date, message_id");
}

std::vector<MessageRecord> MessageRepository::cachedMessages(DatabaseConnection& db) {
    return db.fetchAll<MessageRecord>("SELECT * FROM messages WHERE raw_cached");
}

std::vector<MessageRecord> MessageRepository::matchingMessages(DatabaseConnection& db,
                                                               const MappingRecord& mapping) {
    return matchingMessages(db, mapping, std::chrono::system_clock::now());
}

std::vector<MessageRecord> MessageRepository::matchingMessages(DatabaseConnection& db,
                                                               const MappingRecord& mapping,
                                                               std::chrono::system_clock::time_point now) {
    const MappingRule::Tokens tokens = MappingRule::tokens(mapping.ruleJSON);
    std::vector<MessageRecord> selected;
    for (const std::string& accountId : MappingRule::accountIds(tokens)) {
        selectAccount(db, tokens, accountId, now, selected);
    }
    std::sort(selected.begin(), selected.end(), [](const MessageRecord& a, const MessageRecord& b) {
        if (a.internalDate != b.internalDate) {
            // Later first; a message without a date after every dated one.
            return b.internalDate < a.internalDate;
        }
        if (a.accountId != b.accountId) {
            return a.accountId < b.accountId;
        }
        return a.messageId < b.messageId;
    });
    return selected;
}

std::vector<MessageRecord> MessageRepository::fetchAll(DatabaseConnection& db, std::string_view accountId,
                                                       std::string_view labelId) {
    return db.fetchAll<MessageRecord>(labelledThreadsQuery(), {accountId, accountId, labelId});
}

std::int64_t MessageRepository::countMessages(DatabaseConnection& db, std::string_view accountId,
                                              std::string_view labelId) {
    return db.scalarInteger(labelledThreadsCount(), {accountId, accountId, labelId}).value_or(0);
}

std::set<std::string> MessageRepository::messageIds(DatabaseConnection& db, std::string_view accountId,
                                                    std::string_view labelId) {
    std::set<std::string> ids;
    db.forEachRow("SELECT message_id FROM message_labels WHERE account_id = ? AND label_id = ?",
                  {accountId, labelId}, [&](const DatabaseRow& row) { ids.insert(row.text("message_id")); });
    return ids;
}

void MessageRepository::markRawCached(DatabaseConnection& db, std::string_view accountId,
                                      std::string_view messageId, std::chrono::system_clock::time_point now) {
    db.execute("UPDATE messages\n"
               "SET raw_cached = 1, last_opened_at = ?\n"
               "WHERE account_id = ? AND message_id = ?",
               {wholeSeconds(now), accountId, messageId});
}

void MessageRepository::markRawEvicted(DatabaseConnection& db, std::string_view accountId,
                                       std::string_view messageId) {
    db.execute("UPDATE messages\n"
               "SET raw_cached = 0\n"
               "WHERE account_id = ? AND message_id = ?",
               {accountId, messageId});
}

} // namespace corvane
