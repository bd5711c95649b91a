#include "app/state/Conversation.h"

#include "core/text/FilenameSanitizer.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>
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

// The writers of a grouping: each distinct (name, address) pair of the input is trimmed and
// lower-cased once, however many messages it wrote, and every lower-cased name gets a number,
// so a thread's writers are told apart by comparing numbers.
class Writers {
public:
    struct Writer {
        std::string displayName;
        std::size_t folded = 0;
    };

    const Writer& of(const MessageRecord& message) {
        const WriterKey key{message.fromName ? std::string_view(*message.fromName) : std::string_view(),
                            message.fromEmail ? std::string_view(*message.fromEmail) : std::string_view(),
                            message.fromName.has_value(), message.fromEmail.has_value()};
        const auto [entry, added] = byKey_.try_emplace(key, writers_.size());
        if (added) {
            std::string name = senderDisplayName(message);
            auto [fold, fresh] = foldedNumbers_.try_emplace(unicode::lowercased(name), foldedNumbers_.size());
            writers_.push_back({std::move(name), fold->second});
        }
        return writers_[entry->second];
    }

private:
    struct WriterKey {
        std::string_view name;
        std::string_view email;
        bool hasName = false;
        bool hasEmail = false;
        bool operator==(const WriterKey&) const = default;
    };
    struct WriterKeyHash {
        std::size_t operator()(const WriterKey& key) const {
            const std::size_t name = std::hash<std::string_view>{}(key.name);
            return name ^ (std::hash<std::string_view>{}(key.email) + 0x9e3779b97f4a7c15ULL + (name << 6) +
                           (name >> 2) + (key.hasName ? 1 : 0) + (key.hasEmail ? 2 : 0));
        }
    };

    std::unordered_map<WriterKey, std::size_t, WriterKeyHash> byKey_;
    std::unordered_map<std::string, std::size_t> foldedNumbers_;
    std::vector<Writer> writers_;
};

} // namespace

ConversationMessages ConversationMessages::of(std::vector<MessageRecord> messages) {
    std::vector<std::uint32_t> positions(messages.size());
    for (std::size_t index = 0; index < positions.size(); ++index) {
        positions[index] = static_cast<std::uint32_t>(index);
    }
    return {MessageList(std::move(messages)), std::move(positions)};
}

bool ConversationMessages::operator==(const ConversationMessages& other) const {
    // Comparing the lists themselves would compare every message of the Smart Folder.
    if (list_.isSameAs(other.list_) && positions_ == other.positions_) {
        return true;
    }
    return size() == other.size() && std::equal(begin(), end(), other.begin());
}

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

std::vector<Conversation> Conversation::group(const MessageList& list,
                                              const std::map<std::string, SummaryRecord>& summaries) {
    const std::vector<MessageRecord>& messages = list.records();
    // Each message's conversation, numbered in the order of its first (newest) message. The keys
    // are views into the input, so no key is built twice.
    std::unordered_map<ThreadKey, std::uint32_t, ThreadKeyHash> numberOf;
    numberOf.reserve(messages.size());
    std::vector<std::uint32_t> conversationOf(messages.size());
    std::vector<std::uint32_t> counts;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        const MessageRecord& message = messages[index];
        const auto [entry, added] = numberOf.try_emplace(ThreadKey{message.accountId, message.threadId},
                                                         static_cast<std::uint32_t>(counts.size()));
        if (added) {
            counts.push_back(0);
        }
        conversationOf[index] = entry->second;
        ++counts[entry->second];
    }
    // The input runs newest first, so walking it backwards lays every thread out oldest first.
    std::vector<std::vector<std::uint32_t>> positionsOf(counts.size());
    for (std::size_t number = 0; number < counts.size(); ++number) {
        positionsOf[number].reserve(counts[number]);
    }
    for (std::size_t index = messages.size(); index-- > 0;) {
        positionsOf[conversationOf[index]].push_back(static_cast<std::uint32_t>(index));
    }

    std::vector<Conversation> conversations(counts.size());
    Writers writers;
    // For each lower-cased name, the last conversation (numbered from 1) it wrote in.
    std::vector<std::size_t> lastSeenIn;
    for (std::size_t number = 0; number < conversations.size(); ++number) {
        Conversation& conversation = conversations[number];
        const std::vector<std::uint32_t>& thread = positionsOf[number];
        const MessageRecord& newest = messages[thread.back()];
        conversation.id = newest.accountId + unitSeparator + newest.threadId;
        conversation.accountId = newest.accountId;
        conversation.threadId = newest.threadId;
        // Distinct writers ignoring case, in the order they first wrote.
        for (const std::uint32_t position : thread) {
            const Writers::Writer& writer = writers.of(messages[position]);
            if (writer.folded >= lastSeenIn.size()) {
                lastSeenIn.resize(writer.folded + 1, 0);
            }
            if (lastSeenIn[writer.folded] != number + 1) {
                lastSeenIn[writer.folded] = number + 1;
                conversation.senders.push_back(writer.displayName);
            }
        }
        conversation.subject = trimmedNonEmpty(newest.subject).value_or("(No subject)");
        conversation.date = newest.internalDate;
        for (auto position = thread.rbegin(); position != thread.rend(); ++position) {
            if ((conversation.summary = summaryText(messages[*position], summaries))) {
                break;
            }
        }
        conversation.attachmentFolder = FilenameSanitizer::sanitize(newest.threadId, "thread");
        conversation.messages = ConversationMessages(list, std::move(positionsOf[number]));
    }
    return conversations;
}

} // namespace corvane
