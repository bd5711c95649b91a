#pragma once

#include "core/model/Records.h"

#include <set>
#include <string>
#include <vector>

// The message column of a conversation window: which messages are open, and how folded runs show.
namespace corvane {

struct ThreadSegment {
    enum class Kind { open, folded };
    Kind kind;
    // One message for `open`; a run of consecutive folded messages, oldest first, for `folded`.
    std::vector<MessageRecord> messages;

    // The message id, or "run-" and the run's first message id.
    std::string identity() const;
};

std::vector<ThreadSegment> threadSegments(const std::vector<MessageRecord>& messages,
                                          const std::set<std::string>& expanded);

// One entry of the drawn column: a message view, or the "N more messages" button of a long run.
struct ThreadColumnEntry {
    enum class Kind { message, moreMessages };
    Kind kind;
    MessageRecord message; // for `message`
    bool isExpanded = false;
    int hiddenCount = 0;           // for `moreMessages`
    std::string runFirstMessageId; // for `moreMessages`
};

// A run of more than three folded messages shows its first and last around the button, unless
// it was revealed.
std::vector<ThreadColumnEntry> threadColumn(const std::vector<ThreadSegment>& segments,
                                            const std::set<std::string>& revealedRuns);

// "4 messages · 3 people · Invoices".
std::string threadSubtitle(std::size_t messageCount, std::size_t senderCount,
                           const std::string& smartFolderName);

} // namespace corvane
