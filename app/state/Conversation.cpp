#include "app/state/Conversation.h"

#include "core/text/FilenameSanitizer.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace corvane {

namespace {

constexpr char unitSeparator = '\x1f';

// A thread of one account, as views into the grouped messages.
struct ThreadKey {
    std::string_view accountId;
    std::string_view threadId;
    bool operator==(const ThreadKey&) const = default;
};

struct ThreadKeyHash {
    std::size_t operator()(const ThreadKey& key) const {
        const std::size_t account = std::hash<std::string_view>{}(key.accountId);
        const std::size_t thread = std::hash<std::string_view>{}(key.threadId);
        return account ^ (thread + 0x9e3779b97f4a7c15ULL + (account << 6) + (account >> 2));
    }
};

std::optional<std::string> trimmedText(std::string_view text) {
    std::string trimmed = unicode::trimWhitespaceAndNewlines(text);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed));
}

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text) {
    return text ? trimmedText(*text) : std::nullopt;
}

// The lower-cased writers of one thread. A thread has few, so a short list is searched; a long
// one moves into a hash set to stay linear.
class SeenNames {
public:
    // False when the name was seen before.
    bool add(std::string name) {
        if (!hashed_.empty()) {
            return hashed_.insert(std::move(name)).second;
        }
        if (std::find(listed_.begin(), listed_.end(), name) != listed_.end()) {
            return false;
        }
        listed_.push_back(std::move(name));
        if (listed_.size() > longestList) {
            hashed_.insert(std::make_move_iterator(listed_.begin()), std::make_move_iterator(listed_.end()));
            listed_.clear();
        }
        return true;
    }

    void clear() {
        listed_.clear();
        hashed_.clear();
    }

private:
    static constexpr std::size_t longestList = 16;
    std::vector<std::string> listed_;
    std::unordered_set<std::string> hashed_;
};

} // namespace

std::string senderDisplayName(const MessageRecord& message) {
    if (auto name = trimmedNonEmpty(message.fromName)) {
        return std::move(*name);
    }
    if (auto address = trimmedNonEmpty(message.fromEmail)) {
        return std::move(*address);
    }
    return "Unknown sender";
}

std::optional<std::string> Conversation::summaryText(const MessageRecord& message,
                                                     const std::map<std::string, SummaryRecord>& summaries) {
    const auto found = summaries.find(message.messageId);
    if (found == summaries.end()) {
        return std::nullopt;
    }
    return trimmedText(found->second.summary);
}

std::vector<Conversation> Conversation::group(const std::vector<MessageRecord>& messages,
                                              const std::map<std::string, SummaryRecord>& summaries) {
    // Each message's conversation, numbered in the order of its first (newest) message. The keys
    // are views into the input, so no key is built twice.
    std::unordered_map<ThreadKey, std::size_t, ThreadKeyHash> numberOf;
    numberOf.reserve(messages.size());
    std::vector<std::size_t> conversationOf(messages.size());
    std::vector<std::size_t> firstOf; // where each conversation's messages start in `oldestFirst`
    for (std::size_t index = 0; index < messages.size(); ++index) {
        const MessageRecord& message = messages[index];
        const auto [entry, added] =
            numberOf.try_emplace(ThreadKey{message.accountId, message.threadId}, firstOf.size());
        if (added) {
            firstOf.push_back(0);
        }
        conversationOf[index] = entry->second;
        ++firstOf[entry->second];
    }
    // Counts become start positions; the input runs newest first, so walking it backwards lays
    // every thread out oldest first. Each conversation is then built from its own run of
    // messages while they are fresh in the cache.
    std::size_t start = 0;
    for (auto& first : firstOf) {
        start += std::exchange(first, start);
    }
    std::vector<std::size_t> ends = firstOf;
    std::vector<const MessageRecord*> oldestFirst(messages.size());
    for (std::size_t index = messages.size(); index-- > 0;) {
        oldestFirst[ends[conversationOf[index]]++] = &messages[index];
    }

    std::vector<Conversation> conversations(firstOf.size());
    SeenNames seen;
    for (std::size_t number = 0; number < conversations.size(); ++number) {
        Conversation& conversation = conversations[number];
        const auto thread = std::span(oldestFirst).subspan(firstOf[number], ends[number] - firstOf[number]);
        const MessageRecord& newest = *thread.back();
        conversation.id = newest.accountId + unitSeparator + newest.threadId;
        conversation.accountId = newest.accountId;
        conversation.threadId = newest.threadId;
        conversation.messages.reserve(thread.size());
        seen.clear();
        for (const MessageRecord* message : thread) {
            conversation.messages.push_back(*message);
            std::string name = senderDisplayName(*message);
            if (seen.add(unicode::lowercased(name))) {
                conversation.senders.push_back(std::move(name));
            }
        }
        conversation.subject = trimmedNonEmpty(newest.subject).value_or("(No subject)");
        conversation.date = newest.internalDate;
        for (auto message = thread.rbegin(); message != thread.rend(); ++message) {
            if ((conversation.summary = summaryText(**message, summaries))) {
                break;
            }
        }
        conversation.attachmentFolder = FilenameSanitizer::sanitize(newest.threadId, "thread");
    }
    return conversations;
}

} // namespace corvane
