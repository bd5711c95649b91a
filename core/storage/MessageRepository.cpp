/*
 * Stores messages with their labels, and finds the messages that belong to a label or to a
 * mapping's rule. The member functions each open one pool transaction and run a static function on
 * its connection. Label listings are settled in SQL by thread; rule matching instead reads each
 * account the rule names through StoredMailbox, selects in memory and merges the accounts newest
 * first. The raw_cached flag, set by markRawCached and cleared by markRawEvicted, survives an
 * upsert, so storing fresh metadata does not lose track of a downloaded copy.
 */
#include "core/storage/MessageRepository.h"

#include "core/model/MappingRule.h"
#include "core/platform/TextHash.h"
#include "core/storage/RecordPersistence.h"
#include "core/storage/StoredMailbox.h"

#include <algorithm>
#include <cstdint>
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

// Built on the first call and shared afterwards; the language makes that initialisation
// thread-safe. If one message of a three-message thread carries the label, all three are listed,
// less those in trash or spam. SQLite treats NULL as the smallest value, so undated messages come
// last in this descending order, as they do in isNewer.
const std::string& labelledThreadsQuery() {
    static const std::string sql = "SELECT messages.*\n" + std::string(threadLabelCondition) +
                                   "\nORDER BY messages.internal_date DESC, messages.message_id";
    return sql;
}

// Uses the same condition as the listing, so within one snapshot the count equals the number of
// rows listed. It takes the same three arguments in the same order.
const std::string& labelledThreadsCount() {
    static const std::string sql = "SELECT COUNT(*)\n" + std::string(threadLabelCondition);
    return sql;
}

} // namespace

void MessageRepository::upsert(const MessageRecord& message,
                               const std::vector<MessageLabelRecord>& labels) const {
    // Message and labels share one transaction, so a label that fails to store also undoes the
    // change to the message.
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

// Reads the stored row, merges it into the new record, then writes the record and its labels. Each
// step relies on what the earlier ones saw or cleared, so the caller must hold one write
// transaction around the whole call.
void MessageRepository::upsert(DatabaseConnection& db, const MessageRecord& message,
                               const std::vector<MessageLabelRecord>& labels) {
    bool exists = false;
    // For a message not stored yet the callback below does not run, so the cache fields go in as
    // the caller gave them.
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
                      // Copied even when it is NULL, unlike created_at above: the stored value
                      // wins over whatever the caller's record holds.
                      stored.lastOpenedAt = row.optionalInteger("last_opened_at");
                  });
    // A row stored without one (no date known then) takes the same fallback as a new row.
    if (!stored.createdAt) {
        // Stays empty when the message has no internal date either.
        stored.createdAt = stored.internalDate;
    }
    // The row was looked up in this transaction, so the outcome of saving is known: update an
    // existing row, insert a new one. Syncing stores many messages, and this halves its statements.
    const DatabaseArguments arguments = recordArguments(stored);
    if (exists) {
        updateRecord<MessageRecord>(db, arguments);
        // Also drops the labels the message has lost, since the loop below only adds rows.
        db.execute("DELETE FROM message_labels WHERE account_id = ? AND message_id = ?",
                   {message.accountId, message.messageId});
    } else {
        db.execute(recordStatements<MessageRecord>().insert, arguments);
    }
    // The message has no label rows now, so saving one of its labels inserts it unless this list
    // already did (a repeated label then changes nothing). A label of another message is saved.
    for (std::size_t index = 0; index < labels.size(); ++index) {
        const MessageLabelRecord& label = labels[index];
        // The delete above did not clear the other message's rows, so a plain insert could collide
        // with a label already stored there.
        if (label.accountId != message.accountId || label.messageId != message.messageId) {
            saveRecord(db, label);
            continue;
        }
        // Searches only the entries before this one: for labels A, B, A the third finds the first
        // and is skipped, while the first two are inserted.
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
    // Oldest first; SQLite puts rows without a date before the dated ones here.
    return db.fetchAll<MessageRecord>("SELECT * FROM messages ORDER BY internal_date, message_id");
}

std::vector<MessageRecord> MessageRepository::cachedMessages(DatabaseConnection& db) {
    return db.fetchAll<MessageRecord>("SELECT * FROM messages WHERE raw_cached");
}

// Reads just the two key columns, which spares building whole records when a caller only needs to
// know which messages are cached.
std::set<MessageRepository::MessageKey> MessageRepository::cachedMessageKeys(DatabaseConnection& db) {
    std::set<MessageKey> keys;
    db.forEachRow(
        "SELECT account_id, message_id FROM messages WHERE raw_cached", {},
        [&](const DatabaseRow& row) { keys.emplace(row.text("account_id"), row.text("message_id")); });
    return keys;
}

bool MessageRepository::isRawCached(DatabaseConnection& db, std::string_view accountId,
                                    std::string_view messageId) {
    // A message without a row and a stored 0 both come out as false.
    return db.scalarInteger("SELECT raw_cached FROM messages WHERE account_id = ? AND message_id = ?",
                            {accountId, messageId})
               .value_or(0) != 0;
}

std::vector<MessageRecord> MessageRepository::matchingMessages(DatabaseConnection& db,
                                                               const MappingRecord& mapping) {
    // The clock is read once, so the messages of all the rule's accounts are judged against the
    // same instant.
    return matchingMessages(db, mapping, std::chrono::system_clock::now());
}

std::vector<MessageRecord> MessageRepository::matchingMessages(DatabaseConnection& db,
                                                               const MappingRecord& mapping,
                                                               std::chrono::system_clock::time_point now) {
    // Compiled once and reused for each account. A rule that names no account skips the loop and
    // gives an empty list.
    const CompiledRule rule(MappingRule::tokens(mapping.ruleJSON));
    std::vector<MessageRecord> selected;
    for (const std::string& accountId : MappingRule::accountIds(rule.tokens())) {
        // Whole records are read only for the messages the rule selects.
        const StoredMailbox mailbox = StoredMailbox::read(db, accountId);
        const std::vector<bool> wanted = mailbox.select(rule, now);
        auto records = mailbox.records(db, &wanted);
        selected.insert(selected.end(), std::make_move_iterator(records.begin()),
                        std::make_move_iterator(records.end()));
    }
    // The accounts were appended one after the other, so only a sort over the whole list mixes
    // them by date.
    sortNewestFirst(selected);
    return selected;
}

// Sorts small keys and then moves each record once into its place, instead of shifting whole
// records about during the sort. Dates 300, none and 500 give the index order 2, 0, 1.
void MessageRepository::sortNewestFirst(std::vector<MessageRecord>& messages) {
    // Sorted by date beside each position, the records looked at only for equal dates.
    struct Key {
        std::int64_t date;
        // Positions are kept in 32 bits, so the list must hold fewer than 2^32 messages.
        std::uint32_t index;
    };
    std::vector<Key> order;
    order.reserve(messages.size());
    for (std::uint32_t index = 0; index < messages.size(); ++index) {
        // INT64_MIN puts undated messages after the dated ones. A message really dated INT64_MIN
        // ties with them on the key, and isNewer then places it first.
        order.push_back({messages[index].internalDate.value_or(INT64_MIN), index});
    }
    // The sort is not stable, but isNewer goes on to account and message id, so two different
    // messages never tie and the result does not depend on the input order.
    std::sort(order.begin(), order.end(), [&](const Key& a, const Key& b) {
        return a.date != b.date ? a.date > b.date : isNewer(messages[a.index], messages[b.index]);
    });
    std::vector<MessageRecord> sorted;
    sorted.reserve(messages.size());
    for (const Key& key : order) {
        // Moving has to wait until the sort is over, because the comparison reads the records.
        // Each index occurs once in the order, so no record is moved from twice.
        sorted.push_back(std::move(messages[key.index]));
    }
    messages = std::move(sorted);
}

// Tells whether a comes before b in the list, which for equal dates means the smaller account id
// and then the smaller message id. Two records with the same three values give false both ways, as
// std::sort requires of its comparison. An empty optional compares less than any value, which is
// what puts undated messages last.
bool MessageRepository::isNewer(const MessageRecord& a, const MessageRecord& b) {
    if (a.internalDate != b.internalDate) {
        // Later first; a message without a date after every dated one.
        return b.internalDate < a.internalDate;
    }
    if (a.accountId != b.accountId) {
        return a.accountId < b.accountId;
    }
    return a.messageId < b.messageId;
}

std::vector<MessageRecord> MessageRepository::fetchAll(DatabaseConnection& db, std::string_view accountId,
                                                       std::string_view labelId) {
    // The account is bound twice, once for the messages returned and once for the subquery that
    // finds the labelled threads.
    return db.fetchAll<MessageRecord>(labelledThreadsQuery(), {accountId, accountId, labelId});
}

std::int64_t MessageRepository::countMessages(DatabaseConnection& db, std::string_view accountId,
                                              std::string_view labelId) {
    return db.scalarInteger(labelledThreadsCount(), {accountId, accountId, labelId}).value_or(0);
}

// Looks at each message's own label rows, not at its thread's as fetchAll and countMessages do,
// and does not leave out trash or spam.
std::set<std::string> MessageRepository::messageIds(DatabaseConnection& db, std::string_view accountId,
                                                    std::string_view labelId) {
    std::set<std::string> ids;
    db.forEachRow("SELECT message_id FROM message_labels WHERE account_id = ? AND label_id = ?",
                  {accountId, labelId}, [&](const DatabaseRow& row) { ids.insert(row.text("message_id")); });
    return ids;
}

std::set<std::string> MessageRepository::threadLabelIds(DatabaseConnection& db, std::string_view accountId,
                                                        std::string_view threadId) {
    // The set folds a label that comes back in several rows into one entry.
    std::set<std::string> ids;
    db.forEachRow(threadLabelIdsStatement, {accountId, threadId},
                  [&](const DatabaseRow& row) { ids.insert(row.text("label_id")); });
    return ids;
}

// Also stamps last_opened_at, so a copy that was just downloaded counts as just opened. A message
// without a row is not created; the update then changes nothing.
void MessageRepository::markRawCached(DatabaseConnection& db, std::string_view accountId,
                                      std::string_view messageId, std::chrono::system_clock::time_point now) {
    db.execute("UPDATE messages\n"
               "SET raw_cached = 1, last_opened_at = ?\n"
               "WHERE account_id = ? AND message_id = ?",
               {wholeSeconds(now), accountId, messageId});
}

// Clears the flag alone: last_opened_at and keep_downloaded keep their values. Only the database
// row changes here; the downloaded copy itself is not touched.
void MessageRepository::markRawEvicted(DatabaseConnection& db, std::string_view accountId,
                                       std::string_view messageId) {
    db.execute("UPDATE messages\n"
               "SET raw_cached = 0\n"
               "WHERE account_id = ? AND message_id = ?",
               {accountId, messageId});
}

} // namespace corvane
