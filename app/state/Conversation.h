#pragma once

#include "core/model/Records.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One Gmail thread of one account as a Smart Folder's mail list shows it.
struct Conversation {
    // Account id, U+001F, thread id.
    std::string id;
    std::string accountId;
    std::string threadId;
    // Oldest first; never empty.
    std::vector<MessageRecord> messages;
    // Distinct writers (ignoring case) in the order they first wrote.
    std::vector<std::string> senders;
    std::string subject;
    std::optional<std::int64_t> date;
    std::optional<std::string> summary;
    // The thread's folder name under the Smart Folder's "attachments" folder.
    std::string attachmentFolder;

    // `messages` newest first (as MessageRepository selects them); conversations come out in
    // the order of their newest messages. Linear; no sorting.
    static std::vector<Conversation> group(const std::vector<MessageRecord>& messages,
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
