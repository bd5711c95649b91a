/*
 * Groups a newest-first list of messages into conversations, one for each thread of an account,
 * and works out their senders, subject, date and summary. group numbers the threads in one pass,
 * lays each out oldest first and hands it to ConversationMaker. regroup starts from an earlier
 * result, groups only the threads that changed and merges them with the conversations left alone,
 * whose shared pointers it reuses. Both depend on the order of MessageRepository::isNewer, and
 * their keys are views, so the input records must stay alive until they return.
 */
#include "app/state/Conversation.h"

#include "core/storage/MessageRepository.h"
#include "core/text/FilenameSanitizer.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace corvane {

namespace {

// Stands between account id and thread id in a conversation's id, so that "a" with "bc" and "ab"
// with "c" differ, as long as neither id contains it.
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
        // A plain XOR would give 0 whenever both ids are equal, and the same hash for two ids
        // swapped; mixing in the shifted account hash avoids that.
        return account ^ (thread + 0x9e3779b97f4a7c15ULL + (account << 6) + (account >> 2));
    }
};

// Text of nothing but whitespace becomes none, which lets callers fall back to another value.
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
        // The number of the lower-cased display name: "Ann" and "ANN" are two writers with their
        // own spelling but share one number.
        std::size_t folded = 0;
    };

    // The result refers into writers_, which a later call may reallocate, so use it before asking
    // for the next writer.
    const Writer& of(const MessageRecord& message) {
        const WriterKey key{message.fromName ? std::string_view(*message.fromName) : std::string_view(),
                            message.fromEmail ? std::string_view(*message.fromEmail) : std::string_view(),
                            message.fromName.has_value(), message.fromEmail.has_value()};
        // The size before insertion is the index the new writer will take, so a writer must be
        // pushed whenever an entry was added.
        const auto [entry, added] = byKey_.try_emplace(key, writers_.size());
        if (added) {
            std::string name = senderDisplayName(message);
            // A name already known keeps its number; a new one gets the next, counted from 0.
            auto [fold, fresh] = foldedNumbers_.try_emplace(unicode::lowercased(name), foldedNumbers_.size());
            writers_.push_back({std::move(name), fold->second});
        }
        return writers_[entry->second];
    }

private:
    // Views into the message records, which must outlive the lookups; the two flags keep a missing
    // field apart from an empty one.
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

// A grouping's conversations, each made from its thread's messages newest first.
class ConversationMaker {
public:
    explicit ConversationMaker(const SummaryIndex& summaries) : summaries_(summaries) {}

    // Needs at least one message, since the last one supplies the ids, subject and date. The
    // vector is moved into the conversation only at the end, because the loops for senders and
    // summary still walk it.
    SharedConversation make(std::vector<SharedMessage> oldestFirst) {
        auto conversation = std::make_shared<Conversation>();
        const MessageRecord& newest = *oldestFirst.back();
        conversation->id = newest.accountId + unitSeparator + newest.threadId;
        conversation->accountId = newest.accountId;
        conversation->threadId = newest.threadId;
        // Distinct writers ignoring case, in the order they first wrote.
        ++made_;
        for (const SharedMessage& message : oldestFirst) {
            const Writers::Writer& writer = writers_.of(*message);
            // New slots start at 0, which matches no conversation because made_ is already at
            // least 1 here.
            if (writer.folded >= lastSeenIn_.size()) {
                lastSeenIn_.resize(writer.folded + 1, 0);
            }
            // Comparing with the current number spares clearing the table for each thread.
            // Messages from "Ann", "ANN" and "Bob" in conversation 3 list "Ann", set her slot to
            // 3, skip "ANN" and then list "Bob".
            if (lastSeenIn_[writer.folded] != made_) {
                lastSeenIn_[writer.folded] = made_;
                conversation->senders.push_back(writer.displayName);
            }
        }
        conversation->subject = trimmedNonEmpty(newest.subject).value_or("(No subject)");
        conversation->date = newest.internalDate;
        // The newest message with a summary that isn't blank supplies the conversation's; if none
        // has one, the last assignment leaves it empty.
        for (auto message = oldestFirst.rbegin(); message != oldestFirst.rend(); ++message) {
            if ((conversation->summary = Conversation::summaryText(**message, summaries_))) {
                break;
            }
        }
        conversation->attachmentFolder = FilenameSanitizer::sanitize(newest.threadId, "thread");
        conversation->messages = ConversationMessages(std::move(oldestFirst));
        return conversation;
    }

private:
    const SummaryIndex& summaries_;
    Writers writers_;
    // For each lower-cased name, the last conversation (numbered from 1) it wrote in.
    std::vector<std::size_t> lastSeenIn_;
    std::size_t made_ = 0;
};

// Whether a sorts before b in a list of conversations: by their newest messages.
bool comesBefore(const Conversation& a, const Conversation& b) {
    // Messages are held oldest first, so back() is the newest.
    return MessageRepository::isNewer(a.messages.back(), b.messages.back());
}

} // namespace

ConversationMessages ConversationMessages::of(std::vector<MessageRecord> messages) {
    std::vector<SharedMessage> shared;
    shared.reserve(messages.size());
    for (auto& message : messages) {
        shared.push_back(std::make_shared<const MessageRecord>(std::move(message)));
    }
    return ConversationMessages(std::move(shared));
}

bool ConversationMessages::operator==(const ConversationMessages& other) const {
    // Records shared by both lists match by address, and only the others are compared field by
    // field. Both ends are passed, so lists of different length are unequal.
    return std::equal(messages_.begin(), messages_.end(), other.messages_.begin(), other.messages_.end(),
                      [](const SharedMessage& a, const SharedMessage& b) { return a == b || *a == *b; });
}

ConversationList::ConversationList(std::vector<Conversation> conversations) {
    conversations_.reserve(conversations.size());
    for (auto& conversation : conversations) {
        conversations_.push_back(std::make_shared<const Conversation>(std::move(conversation)));
    }
}

ConversationList::ConversationList(std::initializer_list<Conversation> conversations)
    : ConversationList(std::vector<Conversation>(conversations)) {}

bool ConversationList::operator==(const ConversationList& other) const {
    return std::equal(
        conversations_.begin(), conversations_.end(), other.conversations_.begin(),
        other.conversations_.end(),
        [](const SharedConversation& a, const SharedConversation& b) { return a == b || *a == *b; });
}

// A blank name counts as missing, so a message with the name "  " shows its address instead.
std::string senderDisplayName(const MessageRecord& message) {
    if (auto name = trimmedNonEmpty(message.fromName)) {
        return std::move(*name);
    }
    if (auto address = trimmedNonEmpty(message.fromEmail)) {
        return std::move(*address);
    }
    return "Unknown sender";
}

// None both when the message has no summary and when its summary is blank.
std::optional<std::string> Conversation::summaryText(const MessageRecord& message,
                                                     const SummaryIndex& summaries) {
    const SummaryRecord* found = summaries.find(message.messageId);
    return found ? trimmedText(found->summary) : std::nullopt;
}

// For input A3, B2, A1, where the letter is the thread and a higher number is newer,
// conversationOf becomes 0, 1, 0 and counts 2, 1; the backward walk then yields A1, A3 and B2.
// Threads are numbered by their newest message, so the result needs no sorting. Empty input gives
// an empty list.
ConversationList Conversation::group(const MessageList& list, const SummaryIndex& summaries) {
    const std::vector<SharedMessage>& messages = list.shared();
    // Each message's conversation, numbered in the order of its first (newest) message. The keys
    // are views into the input, so no key is built twice.
    std::unordered_map<ThreadKey, std::uint32_t, ThreadKeyHash> numberOf;
    numberOf.reserve(messages.size());
    std::vector<std::uint32_t> conversationOf(messages.size());
    std::vector<std::uint32_t> counts;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        const MessageRecord& message = *messages[index];
        const auto [entry, added] = numberOf.try_emplace(ThreadKey{message.accountId, message.threadId},
                                                         static_cast<std::uint32_t>(counts.size()));
        if (added) {
            counts.push_back(0);
        }
        conversationOf[index] = entry->second;
        ++counts[entry->second];
    }
    // The input runs newest first, so walking it backwards lays every thread out oldest first.
    std::vector<std::vector<SharedMessage>> threads(counts.size());
    for (std::size_t number = 0; number < counts.size(); ++number) {
        threads[number].reserve(counts[number]);
    }
    // The index is tested before it is lowered, so the unsigned counter reaches 0 without wrapping
    // into the loop body.
    for (std::size_t index = messages.size(); index-- > 0;) {
        threads[conversationOf[index]].push_back(messages[index]);
    }
    std::vector<SharedConversation> conversations;
    conversations.reserve(threads.size());
    ConversationMaker maker(summaries);
    for (auto& thread : threads) {
        conversations.push_back(maker.make(std::move(thread)));
    }
    return ConversationList(std::move(conversations));
}

// Returns none when neither messages nor summaries changed, so the earlier list still holds. The
// earlier list must have been made with earlierSummaries, and the records in changes.gone must be
// the very ones it shares, since they are matched by address.
std::optional<ConversationList> Conversation::regroup(const ConversationList& earlier,
                                                      const MessageListChanges& changes,
                                                      const SummaryIndex& earlierSummaries,
                                                      const MessageList& messages,
                                                      const SummaryIndex& summaries) {
    // The ids of the messages whose summary changed: both indexes run by id.
    std::vector<std::string_view> summarized;
    const auto& oldSummaries = earlierSummaries.shared();
    const auto& newSummaries = summaries.shared();
    std::size_t old = 0;
    std::size_t now = 0;
    // Walks both indexes in step and notes ids removed, added or replaced. Old a, b against a new
    // record for b plus c gives a (only old), b once (both sides advance) and c (only new).
    while (old < oldSummaries.size() || now < newSummaries.size()) {
        if (old < oldSummaries.size() && now < newSummaries.size() &&
            oldSummaries[old] == newSummaries[now]) {
            ++old;
            ++now;
        } else if (now == newSummaries.size() ||
                   (old < oldSummaries.size() &&
                    oldSummaries[old]->gmailMessageId < newSummaries[now]->gmailMessageId)) {
            summarized.push_back(oldSummaries[old++]->gmailMessageId);
        } else {
            summarized.push_back(newSummaries[now]->gmailMessageId);
            if (old < oldSummaries.size() &&
                oldSummaries[old]->gmailMessageId == newSummaries[now]->gmailMessageId) {
                ++old;
            }
            ++now;
        }
    }
    if (changes.empty() && summarized.empty()) {
        return std::nullopt;
    }
    // Past a share of the threads, grouping them all costs no more.
    if ((changes.gone.size() + changes.came.size() + summarized.size()) * 4 > earlier.size()) {
        return group(messages, summaries);
    }
    // The threads changed: of the messages gone and come, and of those summarised anew. Few are
    // told by their ids alone, more by hashing.
    std::vector<ThreadKey> changedThreads;
    const auto add = [&](const MessageRecord& message) {
        changedThreads.push_back(ThreadKey{message.accountId, message.threadId});
    };
    for (const auto* records : {&changes.gone, &changes.came}) {
        for (const SharedMessage& message : *records) {
            add(*message);
        }
    }
    if (!summarized.empty()) {
        std::sort(summarized.begin(), summarized.end());
        // A changed summary is known only by its message id, so the current messages are searched
        // for its thread. A message no longer listed is covered by changes.gone.
        for (const SharedMessage& message : messages.shared()) {
            if (std::binary_search(summarized.begin(), summarized.end(),
                                   std::string_view(message->messageId))) {
                add(*message);
            }
        }
    }
    // Stays empty for 8 keys or fewer, so isChanged must test the same limit or it would search an
    // empty set. A thread listed twice does no harm in either form.
    const std::unordered_set<ThreadKey, ThreadKeyHash> hashed =
        changedThreads.size() > 8
            ? std::unordered_set<ThreadKey, ThreadKeyHash>(changedThreads.begin(), changedThreads.end())
            : std::unordered_set<ThreadKey, ThreadKeyHash>();
    const auto isChanged = [&](const Conversation& conversation) {
        const ThreadKey key{conversation.accountId, conversation.threadId};
        return changedThreads.size() > 8
                   ? hashed.contains(key)
                   : std::find(changedThreads.begin(), changedThreads.end(), key) != changedThreads.end();
    };
    // Their messages now: those of their earlier conversations still held, and those come.
    std::vector<const MessageRecord*> gone;
    for (const SharedMessage& message : changes.gone) {
        gone.push_back(message.get());
    }
    // Sorted by address for the binary search below; a new record with the same message id is
    // therefore not mistaken for the one gone.
    std::sort(gone.begin(), gone.end());
    std::vector<SharedMessage> members(changes.came);
    std::vector<const Conversation*> left;
    left.reserve(earlier.size());
    for (const SharedConversation& conversation : earlier.shared()) {
        if (!isChanged(*conversation)) {
            // Plain pointers suffice, since the earlier list keeps these conversations alive
            // throughout.
            left.push_back(conversation.get());
            continue;
        }
        for (const SharedMessage& message : conversation->messages.shared()) {
            if (!std::binary_search(gone.begin(), gone.end(), message.get())) {
                members.push_back(message);
            }
        }
    }
    // group expects newest first, while the members were gathered from threads held oldest first.
    // A thread that lost its last message has no members here and so drops out.
    std::sort(members.begin(), members.end(), [](const SharedMessage& a, const SharedMessage& b) {
        return MessageRepository::isNewer(*a, *b);
    });
    const ConversationList regrouped = group(MessageList::of(std::move(members)), summaries);
    // The conversations left alone and the regrouped ones, in the order of their newest messages.
    std::vector<SharedConversation> conversations;
    conversations.reserve(left.size() + regrouped.size());
    auto fresh = regrouped.shared().begin();
    std::size_t kept = 0;
    // left follows the order of the earlier list, so one index is enough to skip the changed
    // conversations. With A at 9, B at 7 and C at 5, a new message at 10 in B leaves A and C; the
    // regrouped B goes in before A, giving B, A, C.
    for (const SharedConversation& conversation : earlier.shared()) {
        if (kept == left.size() || conversation.get() != left[kept]) {
            continue;
        }
        ++kept;
        while (fresh != regrouped.shared().end() && comesBefore(**fresh, *conversation)) {
            conversations.push_back(*fresh++);
        }
        // Pushing the shared pointer keeps the conversation's address, so a later comparison can
        // match it without reading its messages.
        conversations.push_back(conversation);
    }
    // What remains sorts after the last conversation left alone, or is the whole result when none
    // was.
    conversations.insert(conversations.end(), fresh, regrouped.shared().end());
    return ConversationList(std::move(conversations));
}

} // namespace corvane
