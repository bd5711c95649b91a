#include "app/state/Conversation.h"

#include "core/text/FilenameSanitizer.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

namespace {

constexpr char unitSeparator = '\x1f';

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string trimmed = unicode::trimWhitespaceAndNewlines(*text);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed));
}

} // namespace

std::string senderDisplayName(const MessageRecord& message) {
    if (auto name = trimmedNonEmpty(message.fromName)) {
        return *name;
    }
    if (auto address = trimmedNonEmpty(message.fromEmail)) {
        return *address;
    }
    return "Unknown sender";
}

std::optional<std::string> Conversation::summaryText(const MessageRecord& message,
                                                     const std::map<std::string, SummaryRecord>& summaries) {
    const auto found = summaries.find(message.messageId);
    if (found == summaries.end()) {
        return std::nullopt;
    }
    return trimmedNonEmpty(found->second.summary);
}

std::vector<Conversation> Conversation::group(const std::vector<MessageRecord>& messages,
                                              const std::map<std::string, SummaryRecord>& summaries) {
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::vector<const MessageRecord*>> groups;
    for (const auto& message : messages) {
        std::string key = message.accountId + unitSeparator + message.threadId;
        auto [entry, added] = groups.try_emplace(key);
        if (added) {
            keys.push_back(std::move(key));
        }
        entry->second.push_back(&message);
    }

    std::vector<Conversation> conversations;
    conversations.reserve(keys.size());
    for (auto& key : keys) {
        const auto& newestFirst = groups[key];
        const MessageRecord& newest = *newestFirst.front();
        Conversation conversation;
        conversation.accountId = newest.accountId;
        conversation.threadId = newest.threadId;
        conversation.messages.reserve(newestFirst.size());
        for (auto message = newestFirst.rbegin(); message != newestFirst.rend(); ++message) {
            conversation.messages.push_back(**message);
        }
        std::unordered_set<std::string> seen;
        for (const auto& message : conversation.messages) {
            std::string name = senderDisplayName(message);
            if (seen.insert(unicode::lowercased(name)).second) {
                conversation.senders.push_back(std::move(name));
            }
        }
        conversation.subject = trimmedNonEmpty(newest.subject).value_or("(No subject)");
        conversation.date = newest.internalDate;
        for (const MessageRecord* message : newestFirst) {
            if ((conversation.summary = summaryText(*message, summaries))) {
                break;
            }
        }
        conversation.attachmentFolder = FilenameSanitizer::sanitize(newest.threadId, "thread");
        conversation.id = std::move(key);
        conversations.push_back(std::move(conversation));
    }
    return conversations;
}

} // namespace corvane
