#pragma once

#include "core/model/MappingRule.h"
#include "core/model/Records.h"
#include "core/storage/DatabaseConnection.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane {

// One account's stored messages as rules see them: each message's thread and date, and each
// thread's labels, read with two queries. Several Smart Folders' selections and every label's
// count are then answered from memory, without reading the account again.
class StoredMailbox {
public:
    // Messages come in message id order; positions below index that order.
    static StoredMailbox read(DatabaseConnection& db, std::string_view accountId);

    const std::string& accountId() const { return accountId_; }
    std::size_t size() const { return messages_.size(); }

    // Which messages the rule selects for this account: a thread is selected when one of its
    // messages, with its own date and the labels of the whole thread, satisfies the rule; every
    // message of a selected thread comes along except those that are themselves in the trash or
    // spam. One flag per message position.
    std::vector<bool> select(const MappingRule::Tokens& tokens,
                             std::chrono::system_clock::time_point now) const;

    // For each label of the account's messages: how many messages, not themselves in the trash
    // or spam, belong to a thread in which some message carries it.
    std::map<std::string, std::int64_t> labelCounts() const;

    // The full records of the flagged messages (all of them without flags), in position order:
    // a lookup by row id of each flagged one, or one pass over the account's rows for all.
    std::vector<MessageRecord> records(DatabaseConnection& db,
                                       const std::vector<bool>* wanted = nullptr) const;

private:
    struct Message {
        std::string messageId;
        std::optional<std::int64_t> internalDate;
        std::size_t thread = 0;
        bool trashOrSpam = false;
        std::int64_t rowid = 0;
    };
    struct Thread {
        std::vector<std::size_t> members;
        std::unordered_set<std::string> labels;
    };

    std::string accountId_;
    std::vector<Message> messages_;
    std::vector<Thread> threads_;
};

} // namespace corvane
