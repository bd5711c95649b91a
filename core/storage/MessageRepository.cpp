#include "core/storage/MessageRepository.h"

#include "core/rules/MappingRule.h"
#include "core/storage/RecordPersistence.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

namespace {

// The messages of the account's threads that carry the label, minus those in trash or spam.
constexpr std::string_view threadLabelCondition = "FROM messages\n"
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
    static const std::string sql =
        "SELECT messages.*\n" + std::string(threadLabelCondition) + "\nORDER BY messages.internal_date DESC, messages.message_id";
    return sql;
}

const std::string& labelledThreadsCount() {
    static const std::string sql = "SELECT COUNT(*)\n" + std::string(threadLabelCondition);
    return sql;
}

// Label ids of one account interned as small numbers, so per-message sets stay cheap.
class LabelTable {
public:
    int intern(const std::string& labelId) {
        const auto [found, inserted] = ids_.try_emplace(labelId, static_cast<int>(names_.size()));
        if (inserted) {
            names_.push_back(&found->first);
        }
        return found->second;
    }
    std::optional<int> find(const std::string& labelId) const {
        const auto found = ids_.find(labelId);
        return found == ids_.end() ? std::nullopt : std::optional<int>(found->second);
    }
    const std::string& name(int id) const { return *names_[static_cast<std::size_t>(id)]; }

private:
    std::unordered_map<std::string, int> ids_;
    std::vector<const std::string*> names_;
};

void selectAccount(DatabaseConnection& db, const MappingRule::Tokens& tokens, const std::string& accountId,
                   std::chrono::system_clock::time_point now, std::vector<MessageRecord>& selected) {
    std::vector<MessageRecord> messages = db.fetchAll<MessageRecord>(
        "SELECT * FROM messages WHERE account_id = ? ORDER BY internal_date DESC, message_id", {accountId});

    std::unordered_map<std::string, std::size_t> positions;
    positions.reserve(messages.size());
    for (std::size_t index = 0; index < messages.size(); ++index) {
        positions.emplace(messages[index].messageId, index);
    }

    LabelTable labels;
    std::vector<std::vector<int>> labelsOf(messages.size());
    db.forEachRow("SELECT message_id, label_id FROM message_labels WHERE account_id = ?", {accountId},
                  [&](const DatabaseRow& row) {
                      const auto position = positions.find(row.text("message_id"));
                      if (position != positions.end()) {
                          labelsOf[position->second].push_back(labels.intern(row.text("label_id")));
                      }
                  });

    std::unordered_map<std::string_view, std::vector<std::size_t>> threads;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        threads[messages[index].threadId].push_back(index);
    }

    std::vector<bool> threadSelected(messages.size(), false);
    for (const auto& [threadId, members] : threads) {
        std::unordered_set<std::string> threadLabels;
        for (std::size_t member : members) {
            for (int label : labelsOf[member]) {
                threadLabels.insert(labels.name(label));
            }
        }
        const bool selectedThread = std::any_of(members.begin(), members.end(), [&](std::size_t member) {
            return MappingRule::matches(tokens, accountId, threadLabels, messages[member].internalDate, now);
        });
        if (selectedThread) {
            for (std::size_t member : members) {
                threadSelected[member] = true;
            }
        }
    }

    const auto trash = labels.find("TRASH");
    const auto spam = labels.find("SPAM");
    for (std::size_t index = 0; index < messages.size(); ++index) {
        if (!threadSelected[index]) {
            continue;
        }
        const auto& own = labelsOf[index];
        const bool discarded = std::any_of(own.begin(), own.end(), [&](int label) {
            return (trash && label == *trash) || (spam && label == *spam);
        });
        if (!discarded) {
            selected.push_back(std::move(messages[index]));
        }
    }
}

} // namespace

void MessageRepository::upsert(const MessageRecord& message, const std::vector<MessageLabelRecord>& labels) const {
    dbPool->write([&](DatabaseConnection& db) { upsert(db, message, labels); });
}

std::optional<MessageRecord> MessageRepository::fetch(std::string_view accountId, std::string_view messageId) const {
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

std::vector<MessageRecord> MessageRepository::fetchAll(std::string_view accountId, std::string_view labelId) const {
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
    MessageRecord stored = message;
    const auto existing = db.scalarInteger("SELECT created_at FROM messages WHERE account_id = ? AND message_id = ?",
                                           {message.accountId, message.messageId});
    if (existing) {
        stored.createdAt = existing;
    } else if (!stored.createdAt) {
        stored.createdAt = stored.internalDate;
    }
    saveRecord(db, stored);
    db.execute("DELETE FROM message_labels WHERE account_id = ? AND message_id = ?",
               {message.accountId, message.messageId});
    for (const MessageLabelRecord& label : labels) {
        saveRecord(db, label);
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

std::vector<MessageRecord> MessageRepository::matchingMessages(DatabaseConnection& db, const MappingRecord& mapping) {
    return matchingMessages(db, mapping, std::chrono::system_clock::now());
}

std::vector<MessageRecord> MessageRepository::matchingMessages(DatabaseConnection& db, const MappingRecord& mapping,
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
    db.forEachRow("SELECT message_id FROM message_labels WHERE account_id = ? AND label_id = ?", {accountId, labelId},
                  [&](const DatabaseRow& row) { ids.insert(row.text("message_id")); });
    return ids;
}

void MessageRepository::markRawCached(DatabaseConnection& db, std::string_view accountId, std::string_view messageId,
                                      std::chrono::system_clock::time_point now) {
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
