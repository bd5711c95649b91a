#pragma once

#include "core/model/Records.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace corvane {

// A Smart Folder's messages as a selection publishes them: one list, never changed once made,
// shared by whoever holds it (the snapshot, its conversations, a tree write), so copies cost a count.
class MessageList {
public:
    MessageList() = default;
    // A vector stands for its list.
    MessageList(std::vector<MessageRecord> records)
        : records_(std::make_shared<const std::vector<MessageRecord>>(std::move(records))) {}
    MessageList(std::initializer_list<MessageRecord> records)
        : MessageList(std::vector<MessageRecord>(records)) {}

    const std::vector<MessageRecord>& records() const { return records_ ? *records_ : none(); }
    std::size_t size() const { return records().size(); }
    bool empty() const { return records().empty(); }
    const MessageRecord& operator[](std::size_t index) const { return records()[index]; }
    auto begin() const { return records().begin(); }
    auto end() const { return records().end(); }

    // The one list itself, not only one of the same records.
    bool isSameAs(const MessageList& other) const { return records_ == other.records_; }
    bool operator==(const MessageList& other) const {
        return isSameAs(other) || records() == other.records();
    }

private:
    static const std::vector<MessageRecord>& none() {
        static const std::vector<MessageRecord> empty;
        return empty;
    }

    std::shared_ptr<const std::vector<MessageRecord>> records_;
};

} // namespace corvane
