#pragma once

#include "core/model/Records.h"
#include "core/model/SharedIterator.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace corvane {

// One stored message's record, shared by every list that holds it and never changed once made.
using SharedMessage = std::shared_ptr<const MessageRecord>;

// A Smart Folder's messages as a selection publishes them: one list, never changed once made,
// shared by whoever holds it (the snapshot, its conversations, a tree write), so copies cost a
// count. Its records are shared one by one, so a list made again after a change shares every
// record the change left alone with the earlier list. Reads like a vector of records.
class MessageList {
public:
    using Iterator = SharedIterator<MessageRecord>;

    MessageList() = default;
    // Records of their own, each made shared.
    MessageList(std::vector<MessageRecord> records);
    MessageList(std::initializer_list<MessageRecord> records)
        : MessageList(std::vector<MessageRecord>(records)) {}
    // Records already shared.
    static MessageList of(std::vector<SharedMessage> messages);

    const std::vector<SharedMessage>& shared() const { return messages_ ? *messages_ : none(); }
    std::size_t size() const { return shared().size(); }
    bool empty() const { return shared().empty(); }
    const MessageRecord& operator[](std::size_t index) const { return *shared()[index]; }
    Iterator begin() const { return Iterator(shared().data()); }
    Iterator end() const { return Iterator(shared().data() + shared().size()); }
    // Copies of the records, for a holder that changes them.
    std::vector<MessageRecord> copies() const { return std::vector<MessageRecord>(begin(), end()); }

    // The one list itself, not only one of the same records.
    bool isSameAs(const MessageList& other) const { return messages_ == other.messages_; }
    // The same records in the same order, each the same one or an equal one.
    bool operator==(const MessageList& other) const;

private:
    static const std::vector<SharedMessage>& none() {
        static const std::vector<SharedMessage> empty;
        return empty;
    }

    std::shared_ptr<const std::vector<SharedMessage>> messages_;
};

} // namespace corvane
