#include "app/ui/conversation/page/ThreadSegments.h"

namespace corvane {

std::string ThreadSegment::identity() const {
    return kind == Kind::open ? messages.front().messageId : "run-" + messages.front().messageId;
}

std::vector<ThreadSegment> threadSegments(const std::vector<MessageRecord>& messages,
                                          const std::set<std::string>& expanded) {
    std::vector<ThreadSegment> segments;
    std::vector<MessageRecord> pending;
    for (const MessageRecord& message : messages) {
        if (expanded.contains(message.messageId)) {
            if (!pending.empty()) {
                segments.push_back({ThreadSegment::Kind::folded, std::move(pending)});
                pending.clear();
            }
            segments.push_back({ThreadSegment::Kind::open, {message}});
        } else {
            pending.push_back(message);
        }
    }
    if (!pending.empty()) {
        segments.push_back({ThreadSegment::Kind::folded, std::move(pending)});
    }
    return segments;
}

std::vector<ThreadColumnEntry> threadColumn(const std::vector<ThreadSegment>& segments,
                                            const std::set<std::string>& revealedRuns) {
    std::vector<ThreadColumnEntry> entries;
    for (const ThreadSegment& segment : segments) {
        if (segment.kind == ThreadSegment::Kind::open) {
            entries.push_back({ThreadColumnEntry::Kind::message, segment.messages.front(), true, 0, {}});
            continue;
        }
        const auto& run = segment.messages;
        if (run.size() > 3 && !revealedRuns.contains(run.front().messageId)) {
            entries.push_back({ThreadColumnEntry::Kind::message, run.front(), false, 0, {}});
            entries.push_back({ThreadColumnEntry::Kind::moreMessages,
                               {},
                               false,
                               static_cast<int>(run.size()) - 2,
                               run.front().messageId});
            entries.push_back({ThreadColumnEntry::Kind::message, run.back(), false, 0, {}});
            continue;
        }
        for (const MessageRecord& message : run) {
            entries.push_back({ThreadColumnEntry::Kind::message, message, false, 0, {}});
        }
    }
    return entries;
}

std::string threadSubtitle(std::size_t messageCount, std::size_t senderCount,
                           const std::string& smartFolderName) {
    std::string subtitle = std::to_string(messageCount) + (messageCount == 1 ? " message" : " messages");
    if (senderCount >= 2) {
        subtitle += " \u00B7 " + std::to_string(senderCount) + " people";
    }
    return subtitle + " \u00B7 " + smartFolderName;
}

} // namespace corvane
