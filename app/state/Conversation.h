#pragma once

#include "core/model/MessageList.h"
#include "core/model/Records.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A conversation's messages, oldest first: positions in the list it was grouped from, which
// they keep alive. Reads like a vector of records.
class ConversationMessages {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MessageRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const MessageRecord*;
        using reference = const MessageRecord&;

        Iterator() = default;
        Iterator(const std::vector<MessageRecord>* records, const std::uint32_t* position)
            : records_(records), position_(position) {}
        reference operator*() const { return (*records_)[*position_]; }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            ++position_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++position_;
            return before;
        }
        bool operator==(const Iterator& other) const { return position_ == other.position_; }

    private:
        const std::vector<MessageRecord>* records_ = nullptr;
        const std::uint32_t* position_ = nullptr;
    };

    ConversationMessages() = default;
    ConversationMessages(MessageList list, std::vector<std::uint32_t> positions)
        : list_(std::move(list)), positions_(std::move(positions)) {}
    // Messages of a list of their own, oldest first.
    static ConversationMessages of(std::vector<MessageRecord> messages);

    std::size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }
    const MessageRecord& operator[](std::size_t index) const { return list_[positions_[index]]; }
    const MessageRecord& front() const { return (*this)[0]; }
    const MessageRecord& back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return {&list_.records(), positions_.data()}; }
    Iterator end() const { return {&list_.records(), positions_.data() + positions_.size()}; }
    // The records themselves, for a holder that outlives snapshots anyway.
    std::vector<MessageRecord> copies() const { return std::vector<MessageRecord>(begin(), end()); }

    // The same messages, wherever they are held.
    bool operator==(const ConversationMessages& other) const;

private:
    MessageList list_;
    std::vector<std::uint32_t> positions_;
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
    // the order of their newest messages and hold their messages by position in `messages`.
    // Linear; no sorting, and no record is copied.
    static std::vector<Conversation> group(const MessageList& messages,
                                           const std::map<std::string, SummaryRecord>& summaries);

    // The message's summary trimmed, none when absent or blank.
    static std::optional<std::string> summaryText(const MessageRecord& message,
                                                  const std::map<std::string, SummaryRecord>& summaries);

    bool operator==(const Conversation&) const = default;
};

// The name shown for who wrote a message: its trimmed name, else its trimmed address, else
// "Unknown sender".
std::string senderDisplayName(const MessageRecord& message);

} // namespace corvane
