#pragma once

#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// The stored metadata of Gmail messages and the labels each carries, and the local selection
// of a Smart Folder's messages by its rule.
class MessageRepository {
public:
    explicit MessageRepository(std::shared_ptr<DatabasePool> pool) : dbPool(std::move(pool)) {}

    std::shared_ptr<DatabasePool> dbPool;

    // Saves the message (keeping the first stored created_at) and replaces its label rows.
    void upsert(const MessageRecord& message, const std::vector<MessageLabelRecord>& labels) const;
    std::optional<MessageRecord> fetch(std::string_view accountId, std::string_view messageId) const;
    // By internal date (absent first), then message id.
    std::vector<MessageRecord> fetchAllMessages() const;
    std::vector<MessageRecord> cachedMessages() const;
    // The Smart Folder's messages, newest first (see matchingMessages).
    std::vector<MessageRecord> fetchAll(const MappingRecord& mapping) const;
    // The messages of the threads that carry the label, without those in the trash or spam.
    std::vector<MessageRecord> fetchAll(std::string_view accountId, std::string_view labelId) const;
    std::int64_t countMessages(std::string_view accountId, std::string_view labelId) const;
    std::set<std::string> draftMessageIds(std::string_view accountId) const;
    std::set<std::string> scheduledMessageIds(std::string_view accountId) const;
    void markRawCached(std::string_view accountId, std::string_view messageId,
                       std::chrono::system_clock::time_point now) const;
    void markRawEvicted(std::string_view accountId, std::string_view messageId) const;

    static void upsert(DatabaseConnection& db, const MessageRecord& message,
                       const std::vector<MessageLabelRecord>& labels);
    static std::optional<MessageRecord> fetch(DatabaseConnection& db, std::string_view accountId,
                                              std::string_view messageId);
    static std::vector<MessageRecord> fetchAllMessages(DatabaseConnection& db);
    static std::vector<MessageRecord> cachedMessages(DatabaseConnection& db);
    // The account and message ids of the cached messages, off the index of those alone.
    using MessageKey = std::pair<std::string, std::string>;
    static std::set<MessageKey> cachedMessageKeys(DatabaseConnection& db);
    // Whether the message is stored with its raw copy cached.
    static bool isRawCached(DatabaseConnection& db, std::string_view accountId, std::string_view messageId);
    // A thread is selected when one of its messages, with its own date and the labels of the
    // whole thread, satisfies the rule; every message of a selected thread comes along except
    // those that are themselves in the trash or spam. Accounts are those the rule names. Newest
    // first, messages without a date last, ties by account id then message id.
    static std::vector<MessageRecord> matchingMessages(DatabaseConnection& db, const MappingRecord& mapping,
                                                       std::chrono::system_clock::time_point now);
    static std::vector<MessageRecord> matchingMessages(DatabaseConnection& db, const MappingRecord& mapping);
    // The selection's order: newest first, messages without a date last, ties by account id then
    // message id. Each record is moved once, into its place.
    static void sortNewestFirst(std::vector<MessageRecord>& messages);
    static bool isNewer(const MessageRecord& a, const MessageRecord& b);
    static std::vector<MessageRecord> fetchAll(DatabaseConnection& db, std::string_view accountId,
                                               std::string_view labelId);
    static std::int64_t countMessages(DatabaseConnection& db, std::string_view accountId,
                                      std::string_view labelId);
    static std::set<std::string> messageIds(DatabaseConnection& db, std::string_view accountId,
                                            std::string_view labelId);
    // The labels that the stored messages of one conversation carry, together.
    static std::set<std::string> threadLabelIds(DatabaseConnection& db, std::string_view accountId,
                                                std::string_view threadId);
    // Its statement: the conversation's messages first, by the thread index made at open (the
    // CROSS JOIN keeps SQLite from starting with every label row of the account instead).
    static constexpr std::string_view threadLabelIdsStatement =
        "SELECT DISTINCT l.label_id FROM messages m CROSS JOIN message_labels l "
        "ON l.account_id = m.account_id AND l.message_id = m.message_id "
        "WHERE m.account_id = ?1 AND m.thread_id = ?2";
    static void markRawCached(DatabaseConnection& db, std::string_view accountId, std::string_view messageId,
                              std::chrono::system_clock::time_point now);
    static void markRawEvicted(DatabaseConnection& db, std::string_view accountId,
                               std::string_view messageId);
};

} // namespace corvane
