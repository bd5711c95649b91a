#pragma once

#include "core/model/CompiledRule.h"
#include "core/model/Records.h"
#include "core/storage/DatabaseConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {

// One account's stored messages as rules see them: each message's thread, date and labels, and
// each thread's labels, read with two queries. Several Smart Folders' selections and every label's
// count are then answered from memory, without reading the account again. Compact: messages and
// threads share each distinct set of labels, which a rule without dates is judged on once. Never
// changed once made: a few changed messages give a patched copy, read message by message, in
// which every earlier message keeps its position.
class StoredMailbox {
public:
    // Messages come in message id order; positions below index that order.
    static StoredMailbox read(DatabaseConnection& db, std::string_view accountId);

    // This mailbox with the stored state of the messages named (added, removed or changed since
    // it was read): each message keeps its position, a removed one stays there gone, and one new
    // to the mailbox takes the next position.
    StoredMailbox patched(DatabaseConnection& db,
                          const std::set<std::string, std::less<>>& messageIds) const&;
    // The same made from this one itself, which is left empty: a large account's mailbox costs
    // more to copy than any patch.
    StoredMailbox patched(DatabaseConnection& db, const std::set<std::string, std::less<>>& messageIds) &&;
    // Whether patching this many changed messages costs less than reading the mailbox again; past
    // a share of gone positions it is read again too.
    bool isWorthPatching(std::size_t changed) const {
        return changed + gone_ <= std::max<std::size_t>(256, size() / 8);
    }

    const std::string& accountId() const { return accountId_; }
    // Positions, gone ones included.
    std::size_t size() const { return messages_.size(); }
    // The message at the position is no longer stored; no rule selects it.
    bool isGone(std::size_t position) const { return (messages_[position].flags & gone) != 0; }
    std::string_view messageId(std::size_t position) const;
    // The message itself carries "DRAFT" or "SCHEDULED".
    bool isDraft(std::size_t position) const { return (messages_[position].flags & draft) != 0; }
    bool isScheduled(std::size_t position) const { return (messages_[position].flags & scheduled) != 0; }

    // Which messages the rule selects for this account: a thread is selected when one of its
    // messages, with its own date and the labels of the whole thread, satisfies the rule; every
    // message of a selected thread comes along except those that are themselves in the trash or
    // spam. One flag per message position.
    std::vector<bool> select(const CompiledRule& rule, std::chrono::system_clock::time_point now) const;
    // The same from what `select` gave for the mailbox this one was patched from, for a rule whose
    // answer holds at any moment (CompiledRule::dependsOnNow false), or judged alike at `now` as
    // then (isJudgedAlike): only the threads the patch touched are judged again.
    std::vector<bool> reselect(const CompiledRule& rule, std::chrono::system_clock::time_point now,
                               std::vector<bool> earlier) const;
    // Whether the rule judges every message here alike at `now` as at `then`: no stored date lies
    // where its conditions on the last days moved between the two moments. One look at each date,
    // far cheaper than judging the threads again.
    bool isJudgedAlike(const CompiledRule& rule, std::chrono::system_clock::time_point then,
                       std::chrono::system_clock::time_point now) const;
    // The positions of the messages the patch that made this mailbox named, and of every message
    // of a thread it touched; none for a mailbox read afresh.
    std::vector<std::uint32_t> patchedPositions() const;

    // For each label of the account's messages: how many messages, not themselves in the trash
    // or spam, belong to a thread in which some message carries it.
    const std::map<std::string, std::int64_t>& labelCounts() const { return labelCounts_; }

    // The full records of the flagged messages (all of them without flags) that are still stored,
    // in no particular order.
    std::vector<MessageRecord> records(DatabaseConnection& db,
                                       const std::vector<bool>* wanted = nullptr) const;

    // The same for several mailboxes of one database at once, each with its flags (all without).
    using Flagged = std::pair<const StoredMailbox*, const std::vector<bool>*>;
    struct Row {
        std::int64_t rowid = 0;
        std::uint32_t mailbox = 0;
        std::uint32_t position = 0;
    };
    // The rows of the flagged messages, in row id order.
    static std::vector<Row> rowsOf(const std::vector<Flagged>& mailboxes);
    // Hands `take` the record of each of these rows (in row id order, as rowsOf gives them) that
    // is still stored: a few are looked up by row id; past a share of the rows from the first to
    // the last, those rows are read in one pass instead, for all the mailboxes together. The
    // parts of one list of rows can be read at once on several connections.
    static void readRecords(DatabaseConnection& db, const std::vector<Flagged>& mailboxes,
                            std::span<const Row> rows,
                            const std::function<void(const Row&, MessageRecord&&)>& take);

    // The position of the message with this id; none when the mailbox does not hold it.
    std::optional<std::size_t> positionOf(std::string_view messageId) const;

    // At least this many rows read in one pass cost what one lookup by key costs.
    static constexpr std::size_t rowsPerLookup = 4;
    // The stored messages of one conversation, which a patch looks up for a new message's thread,
    // by the thread index made at open: left to itself, SQLite walks the account's whole
    // selection index instead.
    static constexpr std::string_view threadMembersStatement =
        "SELECT message_id FROM messages INDEXED BY messages_account_thread WHERE account_id = ? AND "
        "thread_id = ?";

private:
    class Builder;
    struct Patch;
    enum Flag : std::uint8_t { dated = 1, trashOrSpam = 2, draft = 4, scheduled = 8, gone = 16 };
    struct Message {
        std::int64_t rowid = 0;
        std::int64_t internalDate = 0;
        std::uint32_t thread = 0;
        // Its own labels: an index into messageLabels_.
        std::uint32_t labels = 0;
        std::uint8_t flags = 0;
    };

    Patch patchFor(DatabaseConnection& db, const std::set<std::string, std::less<>>& messageIds) const;
    void apply(Patch&& patch);
    std::optional<std::int64_t> dateOf(std::size_t position) const;
    bool isSelected(std::uint32_t thread, const CompiledRule& rule,
                    std::chrono::system_clock::time_point now) const;
    bool isKept(std::size_t position) const {
        return (messages_[position].flags & (trashOrSpam | gone)) == 0;
    }
    std::string_view threadId(std::uint32_t thread) const;

    std::string accountId_;
    std::vector<Message> messages_;
    // The message ids one after the other; each message's id ends where the next begins. The
    // thread ids the same way, by thread number.
    std::string ids_;
    std::vector<std::uint32_t> idEnds_;
    // The positions in message id order; empty while that is the positions' own order.
    std::vector<std::uint32_t> order_;
    std::size_t gone_ = 0;
    // What the patch that made this mailbox named and touched.
    std::vector<std::uint32_t> named_;
    std::vector<std::uint32_t> touched_;
    std::string threadIds_;
    std::vector<std::uint32_t> threadIdEnds_;
    // Each thread's messages are threadMembers_[threadStarts_[t], threadStarts_[t + 1]).
    std::vector<std::uint32_t> threadStarts_;
    std::vector<std::uint32_t> threadMembers_;
    // Labels by number (labelNames_); each distinct set of a message's own labels, and of a
    // thread's, sorted numbers. A thread's set also as names, which rules are judged on.
    std::vector<std::string> labelNames_;
    std::vector<std::vector<std::uint32_t>> messageLabels_;
    std::vector<std::uint32_t> threadLabelSet_;
    std::vector<std::vector<std::uint32_t>> threadLabels_;
    std::vector<std::unordered_set<std::string>> labelSets_;
    std::map<std::string, std::int64_t> labelCounts_;
};

} // namespace corvane
