/*
 * Compares two ordered conversation lists in a single merge-like walk and records which rows to
 * remove, insert or replace. Each step moves past a row of the old list, a row of the new one, or
 * a matching pair, so the cost grows with the sum of both lengths.
 */
#include "app/ui/mail/ConversationListChanges.h"

#include "core/storage/MessageRepository.h"

#include <algorithm>
#include <utility>

namespace corvane {

ConversationListChanges ConversationListChanges::between(AppSnapshot::Conversations from,
                                                         AppSnapshot::Conversations to) {
    ConversationListChanges changes{std::move(from), std::move(to), {}, {}, {}};
    const auto& before = changes.from.get().shared();
    const auto& after = changes.to.get().shared();
    std::size_t old = 0;
    std::size_t now = 0;
    const auto remove = [&] { changes.removed.push_back(static_cast<int>(old++)); };
    const auto insert = [&] { changes.inserted.push_back(static_cast<int>(now++)); };
    // From A, B, C to D, A, C, newest first: D is inserted at 0, A matches, B is removed at 1 and
    // C matches. The result is removed {1}, inserted {0}.
    while (old < before.size() || now < after.size()) {
        if (now == after.size()) {
            remove();
            continue;
        }
        if (old == before.size()) {
            insert();
            continue;
        }
        const Conversation& was = *before[old];
        const Conversation& is = *after[now];
        // back() requires every conversation in both lists to hold at least one message.
        const MessageRecord& wasNewest = was.messages.back();
        const MessageRecord& isNewest = is.messages.back();
        // The pointer test comes first because a shared conversation needs no further look.
        // Otherwise account, newest message and conversation id must all agree for the rows to
        // pair up.
        if (before[old] == after[now] || (wasNewest.accountId == isNewest.accountId &&
                                          wasNewest.messageId == isNewest.messageId && was.id == is.id)) {
            if (before[old] != after[now] && !(was == is)) {
                changes.replaced.push_back(static_cast<int>(now));
            }
            ++old;
            ++now;
        } else if (MessageRepository::isNewer(wasNewest, isNewest)) {
            // The old row sorts before the current new row, so the new list has no partner for it
            // further down.
            remove();
        } else {
            insert();
        }
    }
    // Removed from the bottom up, so each row number holds while the rows above stay.
    std::reverse(changes.removed.begin(), changes.removed.end());
    return changes;
}

} // namespace corvane
