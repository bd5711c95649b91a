#pragma once

#include "app/state/MessageListChanges.h"
#include "app/state/SummaryIndex.h"
#include "core/model/MessageList.h"
#include "core/model/Records.h"
#include "core/model/SharedIterator.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A conversation's messages, oldest first: the records of the list it was grouped from, shared
// with it one by one, so a conversation kept from an earlier list holds only its own. Reads like
// a vector of records.
class ConversationMessages {
public:
    using Iterator = SharedIterator<MessageRecord>;

    ConversationMessages() = default;
    explicit ConversationMessages(std::vector<SharedMessage> messages) : messages_(std::move(messages)) {}
    // Messages of their own, oldest first.
    static ConversationMessages of(std::vector<MessageRecord> messages);

    std::size_t size() const { return messages_.size(); }
    bool empty() const { return messages_.empty(); }
    const MessageRecord& operator[](std::size_t index) const { return *messages_[index]; }
    const MessageRecord& front() const { return *messages_.front(); }
    const MessageRecord& back() const { return *messages_.back(); }
    Iterator begin() const { return Iterator(messages_.data()); }
    Iterator end() const { return Iterator(messages_.data() + messages_.size()); }
    const std::vector<SharedMessage>& shared() const { return messages_; }
    // The records themselves, for a holder that outlives snapshots anyway.
    std::vector<MessageRecord> copies() const { return std::vector<MessageRecord>(begin(), end()); }

    // The same messages, each the same record or an equal one.
    bool operator==(const ConversationMessages& other) const;

private:
    std::vector<SharedMessage> messages_;
};

struct Conversation;
using SharedConversation = std::shared_ptr<const Conversation>;

// A Smart Folder's conversations as a snapshot publishes them, each shared with the lists before
// and after it that hold it unchanged. Reads like a vector of conversations.
class ConversationList {
public:
    using Iterator = SharedIterator<Conversation>;

    ConversationList() = default;
    ConversationList(std::vector<Conversation> conversations);
    ConversationList(std::initializer_list<Conversation> conversations);
    explicit ConversationList(std::vector<SharedConversation> conversations)
        : conversations_(std::move(conversations)) {}

    std::size_t size() const { return conversations_.size(); }
    bool empty() const { return conversations_.empty(); }
    const Conversation& operator[](std::size_t index) const { return *conversations_[index]; }
    const Conversation& front() const { return *conversations_.front(); }
    Iterator begin() const { return Iterator(conversations_.data()); }
    Iterator end() const { return Iterator(conversations_.data() + conversations_.size()); }
    const std::vector<SharedConversation>& shared() const { return conversations_; }

    // The same conversations in the same order, each the same one or an equal one.
    bool operator==(const ConversationList& other) const;

private:
    std::vector<SharedConversation> conversations_;
};

// One Gmail thread of one account as a Smart Folder's mail list shows it.
struct Conversation {
    // Account id, U+001F, thread id.
    std::string id;
    std::string accountId;
    std::string threadId;
    // Oldest first; never empty.
    ConversationMessages messages;
    // Distinct writers (ignoring case) in the order they first wrote.
    std::vector<std::string> senders;
    std::string subject;
    std::optional<std::int64_t> date;
    std::optional<std::string> summary;
    // The thread's folder name under the Smart Folder's "attachments" folder.
    std::string attachmentFolder;

    // `messages` newest first (as MessageRepository selects them); conversations come out in
    // the order of their newest messages and share their records with `messages`. Linear; no
    // sorting, and no record is copied.
    static ConversationList group(const MessageList& messages, const SummaryIndex& summaries);
    // The same for `messages` and `summaries` from `earlier`, the grouping of the messages
    // `changes` made into `messages` and of `earlierSummaries`: the conversations of the threads
    // whose messages and summaries are the same records stay the same ones, and only the others
    // are grouped again. None when every thread's records are the same: the grouping is `earlier`.
    static std::optional<ConversationList>
    regroup(const ConversationList& earlier, const MessageListChanges& changes,
            const SummaryIndex& earlierSummaries, const MessageList& messages, const SummaryIndex& summaries);

    // The message's summary trimmed, none when absent or blank.
    static std::optional<std::string> summaryText(const MessageRecord& message,
                                                  const SummaryIndex& summaries);

    bool operator==(const Conversation&) const = default;
};

// The name shown for who wrote a message: its trimmed name, else its trimmed address, else
// "Unknown sender".
std::string senderDisplayName(const MessageRecord& message);

} // namespace corvane
