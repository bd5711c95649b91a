#pragma once

#include "app/state/AppSnapshot.h"

#include <cstddef>
#include <vector>

namespace corvane {

// How a shown list of conversations becomes a newer one, worked out off the GUI thread: the rows
// to remove (rows of `from`, from the bottom up), then the rows to insert (rows of `to`, from the
// top down), then the rows whose conversation changed in place (rows of `to`). A conversation
// whose newest message changed moves: it is removed where it was and inserted where it goes.
// Every other conversation is the same one or an equal one in both lists. Both lists run in the
// order of their newest messages, so one walk over both finds the changes.
struct ConversationListChanges {
    AppSnapshot::Conversations from;
    AppSnapshot::Conversations to;
    std::vector<int> removed;
    std::vector<int> inserted;
    std::vector<int> replaced;

    // Past this many rows changed, showing `to` afresh costs less than moving row by row.
    static constexpr std::size_t mostRows = 512;

    static ConversationListChanges between(AppSnapshot::Conversations from, AppSnapshot::Conversations to);

    std::size_t rowCount() const { return removed.size() + inserted.size() + replaced.size(); }
    bool isTooMany() const { return rowCount() > mostRows; }
};

} // namespace corvane
