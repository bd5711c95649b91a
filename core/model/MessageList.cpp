/*
 * Builds the immutable shared storage behind a MessageList, from plain or already shared records,
 * and compares lists by pointer before content.
 */
#include "core/model/MessageList.h"

#include <algorithm>

namespace corvane {

MessageList::MessageList(std::vector<MessageRecord> records) {
    std::vector<SharedMessage> messages;
    messages.reserve(records.size());
    for (auto& record : records) {
        messages.push_back(std::make_shared<const MessageRecord>(std::move(record)));
    }
    messages_ = std::make_shared<const std::vector<SharedMessage>>(std::move(messages));
}

// The pointers must not be null, since indexing and comparison dereference them.
MessageList MessageList::of(std::vector<SharedMessage> messages) {
    MessageList list;
    list.messages_ = std::make_shared<const std::vector<SharedMessage>>(std::move(messages));
    return list;
}

bool MessageList::operator==(const MessageList& other) const {
    if (isSameAs(other)) {
        return true;
    }
    // Lists of different length are unequal. A default-made list equals an emptied one, as
    // shared() gives an empty vector for both.
    return std::equal(shared().begin(), shared().end(), other.shared().begin(), other.shared().end(),
                      [](const SharedMessage& a, const SharedMessage& b) { return a == b || *a == *b; });
}

} // namespace corvane
