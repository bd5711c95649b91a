#include "app/state/MessageListChanges.h"

#include "core/storage/MessageRepository.h"

namespace corvane {

MessageListChanges MessageListChanges::between(const MessageList& earlier, const MessageList& later) {
    MessageListChanges changes;
    if (earlier.isSameAs(later)) {
        return changes;
    }
    const auto& before = earlier.shared();
    const auto& after = later.shared();
    std::size_t old = 0;
    std::size_t now = 0;
    while (old < before.size() || now < after.size()) {
        if (old < before.size() && now < after.size() && before[old] == after[now]) {
            ++old;
            ++now;
        } else if (now == after.size() ||
                   (old < before.size() && MessageRepository::isNewer(*before[old], *after[now]))) {
            changes.gone.push_back(before[old++]);
        } else if (old == before.size() || MessageRepository::isNewer(*after[now], *before[old])) {
            changes.came.push_back(after[now++]);
        } else {
            // The same message, another record.
            changes.gone.push_back(before[old++]);
            changes.came.push_back(after[now++]);
        }
    }
    return changes;
}

} // namespace corvane
