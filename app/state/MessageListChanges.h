#pragma once

#include "core/model/MessageList.h"

#include <vector>

namespace corvane {

// What a newer list of a Smart Folder's messages changed: the records the earlier list held that
// the newer one no longer holds, and those it holds anew (another record of the same message
// counts as both). Both lists run newest first, so one walk over both finds them.
struct MessageListChanges {
    std::vector<SharedMessage> gone;
    std::vector<SharedMessage> came;

    static MessageListChanges between(const MessageList& earlier, const MessageList& later);

    bool empty() const { return gone.empty() && came.empty(); }
};

} // namespace corvane
