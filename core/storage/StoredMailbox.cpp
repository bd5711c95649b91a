/*
 * Loads one account's messages into flat arrays indexed by position, then answers rule selections,
 * label counts and record reads from them. Reading fills messages and threads first; a Builder
 * then numbers the labels, lays out each thread's members, judges each thread's label set and
 * counts labels, in that order, since each step uses the one before. A patch goes through the same
 * Builder in two phases: it is worked out against the unchanged mailbox and the database, then
 * applied to a copy or to the moved mailbox. Positions never shift, so flags from an earlier
 * selection can be carried over and judged again just for the touched threads.
 */
#include "core/storage/StoredMailbox.h"

#include "core/platform/TextHash.h"
#include "core/storage/RecordPersistence.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace corvane {

namespace {

// Numbers each distinct thread id in the order first seen. Open addressing over a power-of-two
// table of numbers, the ids kept one after the other: a mailbox's every row asks it, and a node
// per id would cost a few cache misses a row.
class ThreadNumbers {
public:
    // Returns the id's number, adding the id when it is new. The new number equals the count of
    // ids before it, which lets a caller tell a new id by comparing the number with its own count.
    std::uint32_t numberOf(std::string_view threadId) {
        const std::size_t hash = std::hash<std::string_view>{}(threadId);
        // Probes slot after slot, wrapping at the end: with 1024 slots, slot 1023 is followed by
        // slot 0. The table is kept at most half full, so an empty slot always ends the search.
        for (std::size_t slot = hash & mask();; slot = (slot + 1) & mask()) {
            const std::uint32_t entry = slots_[slot];
            if (entry == 0) {
                break;
            }
            // The full hashes are compared first, so the id text is read just when they are equal.
            if (hashes_[entry - 1] == hash && idOf(entry - 1) == threadId) {
                return entry - 1;
            }
        }
        const auto number = static_cast<std::uint32_t>(hashes_.size());
        ids_.append(threadId);
        idEnds_.push_back(ids_.size());
        hashes_.push_back(hash);
        // With 1024 slots, 512 ids fit; the 513th gives 1026 > 1024 and doubles the table. The new
        // hash is already in hashes_ here, so grow places the new number too, and placing it again
        // would enter it twice.
        if (hashes_.size() * 2 > slots_.size()) {
            grow();
        } else {
            place(number);
        }
        return number;
    }
    std::size_t size() const { return hashes_.size(); }

private:
    // Works as a mask because the slot count is a power of two: it starts at 1024 and is only ever
    // doubled.
    std::size_t mask() const { return slots_.size() - 1; }
    // An id runs from the end of the one before to its own end: for "ab" and "cde" the ends are 2
    // and 5, so number 1 is the 3 characters from offset 2.
    std::string_view idOf(std::uint32_t number) const {
        const std::size_t begin = number == 0 ? 0 : idEnds_[number - 1];
        return std::string_view(ids_).substr(begin, idEnds_[number] - begin);
    }
    void place(std::uint32_t number) {
        std::size_t slot = hashes_[number] & mask();
        while (slots_[slot] != 0) {
            slot = (slot + 1) & mask();
        }
        // Stored one higher than the number, since 0 marks an empty slot and number 0 is a real
        // one.
        slots_[slot] = number + 1;
    }
    // Slots depend on the mask, so each number is placed anew, from its kept hash and without
    // hashing its id again.
    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        for (std::uint32_t number = 0; number < hashes_.size(); ++number) {
            place(number);
        }
    }

    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(1024, 0);
    std::vector<std::size_t> hashes_;
    std::string ids_;
    std::vector<std::size_t> idEnds_;
};

} // namespace

// What reading and patching share: numbering labels and sets of labels, laying each thread's
// members out, and counting labels, over a mailbox whose messages are in place.
class StoredMailbox::Builder {
public:
    // Takes up the label names and sets the mailbox already has, so that a patch goes on with
    // their numbers instead of entering them twice. Keeps a reference, so the mailbox must stay
    // where it is while the builder is in use.
    explicit Builder(StoredMailbox& mailbox) : mailbox_(mailbox) {
        for (std::uint32_t number = 0; number < mailbox.labelNames_.size(); ++number) {
            labelNumbers_.emplace(mailbox.labelNames_[number], number);
        }
        for (std::uint32_t set = 0; set < mailbox.messageLabels_.size(); ++set) {
            messageSets_.emplace(mailbox.messageLabels_[set], set);
        }
        for (std::uint32_t set = 0; set < mailbox.threadLabels_.size(); ++set) {
            threadSets_.emplace(mailbox.threadLabels_[set], set);
        }
    }

    // The map can be searched with a string_view, so a string is made just for a label not met
    // before. Its number is its index in labelNames_.
    std::uint32_t labelNumber(std::string_view labelId) {
        auto found = labelNumbers_.find(labelId);
        if (found == labelNumbers_.end()) {
            const auto number = static_cast<std::uint32_t>(mailbox_.labelNames_.size());
            mailbox_.labelNames_.emplace_back(labelId);
            found = labelNumbers_.emplace(std::string(labelId), number).first;
        }
        return found->second;
    }

    // Expects the numbers sorted and without duplicates; otherwise one set of labels could be
    // stored under two numbers.
    std::uint32_t messageSet(std::vector<std::uint32_t> labels) {
        const auto [set, added] =
            messageSets_.try_emplace(labels, static_cast<std::uint32_t>(mailbox_.messageLabels_.size()));
        // The map took its own copy of the key, so the vector can still be moved into the table.
        // The number entered was the table's size before this push, which is the index the set now
        // gets.
        if (added) {
            mailbox_.messageLabels_.push_back(std::move(labels));
        }
        return set->second;
    }

    // A message's own labels, numbered: sets it into the message with the flags they give.
    void setLabels(Message& message, std::vector<std::uint32_t> labels) {
        // Brings the numbers into the one form messageSet needs: 5, 2, 5 becomes 2, 5.
        std::sort(labels.begin(), labels.end());
        labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
        // Keeps the date flag, which comes from the message row, and drops the rest, so nothing
        // remains from labels the message had before.
        message.flags &= dated;
        for (const std::uint32_t label : labels) {
            const std::string& name = mailbox_.labelNames_[label];
            if (name == "TRASH" || name == "SPAM") {
                message.flags |= trashOrSpam;
            } else if (name == "DRAFT") {
                message.flags |= draft;
            } else if (name == "SCHEDULED") {
                message.flags |= scheduled;
            }
        }
        // Comes last because the vector is moved away here, after the flags were read from it.
        message.labels = messageSet(std::move(labels));
    }

    // Each thread's members in position order, laid out thread after thread.
    void layThreads() {
        const std::size_t threads = mailbox_.threadIdEnds_.size();
        auto& starts = mailbox_.threadStarts_;
        // A counting sort. Counts go one slot to the right, so their running sum gives each
        // thread's start and, in the extra last slot, the total. Messages in threads 0, 1, 0 count
        // as 0, 2, 1 and sum to 0, 2, 3; the members become positions 0, 2, 1.
        starts.assign(threads + 1, 0);
        for (const Message& message : mailbox_.messages_) {
            // A gone message carries thread number 0, so counting it would add a member to the
            // first thread. The loop that fills the members must skip the same messages.
            starts[message.thread + 1] += (message.flags & gone) != 0 ? 0 : 1;
        }
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        mailbox_.threadMembers_.resize(starts.back());
        // The next free place in each thread; a copy, because the starts themselves have to stay
        // as they are.
        std::vector<std::uint32_t> filled(starts.begin(), starts.end() - 1);
        for (std::uint32_t position = 0; position < mailbox_.messages_.size(); ++position) {
            if ((mailbox_.messages_[position].flags & gone) == 0) {
                mailbox_.threadMembers_[filled[mailbox_.messages_[position].thread]++] = position;
            }
        }
        // Threads already there keep their set number; new ones get a placeholder until
        // judgeThread is called for them.
        mailbox_.threadLabelSet_.resize(threads, 0);
    }

    // A thread's labels: those of its members together.
    void judgeThread(std::uint32_t thread) {
        // Needs the layout from layThreads. A thread whose messages are all gone gives an empty
        // list here and so the empty set.
        std::vector<std::uint32_t> labels;
        for (std::uint32_t member = mailbox_.threadStarts_[thread];
             member < mailbox_.threadStarts_[thread + 1]; ++member) {
            const auto& own =
                mailbox_.messageLabels_[mailbox_.messages_[mailbox_.threadMembers_[member]].labels];
            labels.insert(labels.end(), own.begin(), own.end());
        }
        std::sort(labels.begin(), labels.end());
        labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
        const auto [set, added] =
            threadSets_.try_emplace(labels, static_cast<std::uint32_t>(mailbox_.threadLabels_.size()));
        if (added) {
            // labelSets_ and threadLabels_ grow together, so one set number indexes both the names
            // and the numbers.
            auto& names = mailbox_.labelSets_.emplace_back();
            for (const std::uint32_t label : labels) {
                names.insert(mailbox_.labelNames_[label]);
            }
            mailbox_.threadLabels_.push_back(std::move(labels));
        }
        mailbox_.threadLabelSet_[thread] = set->second;
    }

    // Threads with the same labels share one set, counted together; a set no thread with
    // messages holds counts for nothing.
    void countLabels() {
        // Counts messages, not threads: a thread of three with the labels INBOX and TRASH, one
        // message itself in the trash, adds 2 to both labels.
        std::vector<std::int64_t> keptInSet(mailbox_.threadLabels_.size(), 0);
        std::vector<bool> held(mailbox_.threadLabels_.size(), false);
        for (std::uint32_t thread = 0; thread + 1 < mailbox_.threadStarts_.size(); ++thread) {
            const std::uint32_t set = mailbox_.threadLabelSet_[thread];
            for (std::uint32_t member = mailbox_.threadStarts_[thread];
                 member < mailbox_.threadStarts_[thread + 1]; ++member) {
                // Set even when the member is not kept, so a label found just on trashed messages
                // is still listed, with a count of 0.
                held[set] = true;
                keptInSet[set] += mailbox_.isKept(mailbox_.threadMembers_[member]) ? 1 : 0;
            }
        }
        mailbox_.labelCounts_.clear();
        for (std::size_t set = 0; set < keptInSet.size(); ++set) {
            if (held[set]) {
                for (const std::uint32_t label : mailbox_.threadLabels_[set]) {
                    // Several sets can contain the same label; their counts add up in its one
                    // entry.
                    mailbox_.labelCounts_[mailbox_.labelNames_[label]] += keptInSet[set];
                }
            }
        }
    }

private:
    StoredMailbox& mailbox_;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> labelNumbers_;
    std::map<std::vector<std::uint32_t>, std::uint32_t> messageSets_;
    std::map<std::vector<std::uint32_t>, std::uint32_t> threadSets_;
};

StoredMailbox StoredMailbox::read(DatabaseConnection& db, std::string_view accountId) {
    StoredMailbox mailbox;
    mailbox.accountId_ = std::string(accountId);
    // Every read follows the primary key, so rows come in message id order and join in one pass.
    ThreadNumbers threadNumbers;
    db.forEachRow(
        "SELECT rowid AS row_number, message_id, thread_id, internal_date FROM messages WHERE account_id = ? "
        "ORDER BY message_id",
        {mailbox.accountId_}, [&](const DatabaseRow& row) {
            // Columns in their order, so each is found at once.
            Message message{row.integer("row_number"), 0, 0, 0, 0};
            mailbox.ids_.append(row.textView("message_id"));
            mailbox.idEnds_.push_back(static_cast<std::uint32_t>(mailbox.ids_.size()));
            const std::string_view threadId = row.textView("thread_id");
            message.thread = threadNumbers.numberOf(threadId);
            // The number equals the count of threads so far just when the id is new, so the
            // mailbox's thread ids stay in step with the numbers given.
            if (message.thread == mailbox.threadIdEnds_.size()) {
                mailbox.threadIds_.append(threadId);
                mailbox.threadIdEnds_.push_back(static_cast<std::uint32_t>(mailbox.threadIds_.size()));
            }
            // A missing date leaves the flag clear, which tells it apart from a stored date of 0.
            if (const auto date = row.optionalInteger("internal_date")) {
                message.internalDate = *date;
                message.flags |= dated;
            }
            mailbox.messages_.push_back(message);
        });

    Builder builder(mailbox);
    // A message without label rows has the empty set.
    const std::uint32_t none = builder.messageSet({});
    for (Message& message : mailbox.messages_) {
        message.labels = none;
    }
    std::vector<std::uint32_t> labels;
    std::size_t cursor = 0;
    bool started = false;
    // Hands over the labels gathered for the message at the cursor. Called when a row of another
    // message arrives, and does nothing when no message is open.
    const auto finishMessage = [&] {
        if (started) {
            builder.setLabels(mailbox.messages_[cursor], std::move(labels));
            labels.clear();
        }
    };
    db.forEachRow("SELECT message_id, label_id FROM message_labels WHERE account_id = ? ORDER BY message_id",
                  {mailbox.accountId_}, [&](const DatabaseRow& row) {
                      const std::string_view messageId = row.textView("message_id");
                      // Merges two lists that are both in message id order, so the cursor only
                      // moves forward. With messages a and c and label rows for a, b and c, the
                      // row for b closes a, moves the cursor to c and is passed over; the row for
                      // c then matches. The database must order ids the way string_view compares
                      // them.
                      if (!started || mailbox.messageId(cursor) != messageId) {
                          finishMessage();
                          started = false;
                          while (cursor < mailbox.size() && mailbox.messageId(cursor) < messageId) {
                              ++cursor;
                          }
                          if (cursor == mailbox.size() || mailbox.messageId(cursor) != messageId) {
                              return;
                          }
                          started = true;
                      }
                      labels.push_back(builder.labelNumber(row.textView("label_id")));
                  });
    // The last message has no later row to close it.
    finishMessage();

    builder.layThreads();
    for (std::uint32_t thread = 0; thread < mailbox.threadIdEnds_.size(); ++thread) {
        builder.judgeThread(thread);
    }
    builder.countLabels();
    return mailbox;
}

// A patch worked out on the mailbox as it stands, before anything of it changes: each changed
// message as stored now (none when no longer stored), where it stood and the thread it goes to.
struct StoredMailbox::Patch {
    // Labels stay as names and the thread number is filled in later, because numbering a label
    // would add to the mailbox, which must not change yet.
    struct Fresh {
        Message message;
        std::string threadId;
        std::vector<std::string> labels;
    };
    // The id is a view into the set the caller passed, which must outlive the edit. A position
    // with wasGone set belongs to a message removed by an earlier patch that may now come back.
    struct Edit {
        std::string_view messageId;
        std::optional<std::size_t> position;
        bool wasGone = false;
        std::optional<Fresh> fresh;
    };
    std::vector<Edit> edits;
    // Threads new to the mailbox, numbered on from its last one.
    std::vector<std::string> newThreads;
    // Holds the thread a message was in as well as the one it goes to: when it moves, both have
    // other members.
    std::set<std::uint32_t> touched;
};

StoredMailbox::Patch StoredMailbox::patchFor(DatabaseConnection& db,
                                             const std::set<std::string, std::less<>>& messageIds) const {
    Patch patch;
    for (const std::string& id : messageIds) {
        Patch::Edit& edit = patch.edits.emplace_back();
        edit.messageId = id;
        edit.position = positionOf(id);
        edit.wasGone = edit.position && isGone(*edit.position);
        db.forEachRow("SELECT rowid AS row_number, thread_id, internal_date FROM messages "
                      "WHERE account_id = ? AND message_id = ?",
                      {accountId_, id}, [&](const DatabaseRow& row) {
                          Patch::Fresh each{
                              {row.integer("row_number"), 0, 0, 0, 0}, row.text("thread_id"), {}};
                          if (const auto date = row.optionalInteger("internal_date")) {
                              each.message.internalDate = *date;
                              each.message.flags |= dated;
                          }
                          edit.fresh = std::move(each);
                      });
        // Without a message row the message counts as removed, and any label rows left for it are
        // not read.
        if (edit.fresh) {
            db.forEachRow("SELECT label_id FROM message_labels WHERE account_id = ? AND message_id = ?",
                          {accountId_, id}, [&](const DatabaseRow& row) {
                              edit.fresh->labels.push_back(row.text("label_id"));
                          });
        }
    }
    // Each fresh message's thread: the one it was in when that still has its id, else the one a
    // stored sibling is in, else one new to this patch.
    const auto threadHolding = [&](std::string_view messageId,
                                   std::string_view threadId) -> std::optional<std::uint32_t> {
        // The mailbox has no lookup from thread id to number, so a thread is found through a
        // message in it. Gone messages are ruled out because their thread number was reset.
        const auto position = positionOf(messageId);
        if (position && !isGone(*position) && this->threadId(messages_[*position].thread) == threadId) {
            return messages_[*position].thread;
        }
        return std::nullopt;
    };
    for (Patch::Edit& edit : patch.edits) {
        if (edit.position && !edit.wasGone) {
            patch.touched.insert(messages_[*edit.position].thread);
        }
        if (!edit.fresh) {
            continue;
        }
        const std::string& threadId = edit.fresh->threadId;
        std::optional<std::uint32_t> thread = threadHolding(edit.messageId, threadId);
        if (!thread) {
            // Rows after the first sibling that gives a thread are passed over.
            db.forEachRow(threadMembersStatement, {accountId_, threadId}, [&](const DatabaseRow& row) {
                if (!thread) {
                    thread = threadHolding(row.textView("message_id"), threadId);
                }
            });
        }
        if (!thread) {
            // In a mailbox with 5 threads the first new thread gets number 5 and the next 6; a
            // second message of the first finds it in the list and gets 5 too. A thread whose
            // messages here are all gone is also numbered anew.
            const auto known = std::find(patch.newThreads.begin(), patch.newThreads.end(), threadId);
            thread = static_cast<std::uint32_t>(threadIdEnds_.size() +
                                                static_cast<std::size_t>(known - patch.newThreads.begin()));
            if (known == patch.newThreads.end()) {
                patch.newThreads.push_back(threadId);
            }
        }
        edit.fresh->message.thread = *thread;
        patch.touched.insert(*thread);
    }
    return patch;
}

// The patch must have been worked out on this same mailbox state, as its positions and thread
// numbers refer to it.
void StoredMailbox::apply(Patch&& patch) {
    named_.clear();
    touched_.clear();
    Builder builder(*this);
    // Must be written out before messages are added: an empty order means positions follow id
    // order, which a message put at the end would break.
    if (order_.empty()) {
        order_.resize(size());
        std::iota(order_.begin(), order_.end(), 0);
    }
    // Appended in the order patchFor numbered them, so each id lands at its number.
    for (const std::string& threadId : patch.newThreads) {
        threadIds_.append(threadId);
        threadIdEnds_.push_back(static_cast<std::uint32_t>(threadIds_.size()));
    }
    std::vector<std::uint32_t> added;
    for (Patch::Edit& edit : patch.edits) {
        if (edit.position) {
            named_.push_back(static_cast<std::uint32_t>(*edit.position));
        }
        if (!edit.fresh) {
            // The position and its id stay, so later positions do not shift. The label index stays
            // valid, and with the date flag dropped isJudgedAlike ignores the message. One already
            // gone is not counted twice.
            if (edit.position && !edit.wasGone) {
                messages_[*edit.position] = Message{0, 0, 0, messages_[*edit.position].labels, gone};
                ++gone_;
            }
            continue;
        }
        Message& message = edit.fresh->message;
        std::vector<std::uint32_t> numbers;
        for (const auto& label : edit.fresh->labels) {
            numbers.push_back(builder.labelNumber(label));
        }
        builder.setLabels(message, std::move(numbers));
        if (edit.position) {
            // A message stored again takes back its old position and no longer counts as gone.
            gone_ -= edit.wasGone ? 1 : 0;
            messages_[*edit.position] = message;
            continue;
        }
        // A message new to the mailbox takes the next position.
        named_.push_back(static_cast<std::uint32_t>(messages_.size()));
        added.push_back(static_cast<std::uint32_t>(messages_.size()));
        messages_.push_back(message);
        ids_.append(edit.messageId);
        idEnds_.push_back(static_cast<std::uint32_t>(ids_.size()));
    }
    // The new positions into the id order, each where a search over the earlier order puts it:
    // they came in id order, and nothing else of the order is compared.
    if (!added.empty()) {
        // Merges in one pass: with ids a and c at positions 0 and 1, and b new at position 2, the
        // order becomes 0, 2, 1.
        std::vector<std::uint32_t> order;
        order.reserve(order_.size() + added.size());
        // Each search starts where the last one ended, which holds because the edits come from a
        // sorted set.
        auto from = order_.begin();
        for (const std::uint32_t position : added) {
            const std::string_view id = messageId(position);
            const auto to =
                std::lower_bound(from, order_.end(), id, [&](std::uint32_t each, std::string_view wanted) {
                    return messageId(each) < wanted;
                });
            order.insert(order.end(), from, to);
            order.push_back(position);
            from = to;
        }
        order.insert(order.end(), from, order_.end());
        order_ = std::move(order);
    }

    // All threads are laid out again, since one changed membership shifts the starts after it.
    // Labels are judged again just for the touched threads; the others kept their members and set.
    builder.layThreads();
    for (const std::uint32_t thread : patch.touched) {
        builder.judgeThread(thread);
    }
    builder.countLabels();
    touched_.assign(patch.touched.begin(), patch.touched.end());
}

StoredMailbox StoredMailbox::patched(DatabaseConnection& db,
                                     const std::set<std::string, std::less<>>& messageIds) const& {
    Patch patch = patchFor(db, messageIds);
    StoredMailbox mailbox = *this;
    mailbox.apply(std::move(patch));
    return mailbox;
}

StoredMailbox StoredMailbox::patched(DatabaseConnection& db,
                                     const std::set<std::string, std::less<>>& messageIds) && {
    // Comes before the move, because the patch is worked out by searching this mailbox's ids and
    // messages.
    Patch patch = patchFor(db, messageIds);
    StoredMailbox mailbox = std::move(*this);
    mailbox.apply(std::move(patch));
    return mailbox;
}

// The view points into ids_, so it must not be kept beyond this mailbox.
std::string_view StoredMailbox::messageId(std::size_t position) const {
    const std::size_t begin = position == 0 ? 0 : idEnds_[position - 1];
    return std::string_view(ids_).substr(begin, idEnds_[position] - begin);
}

std::string_view StoredMailbox::threadId(std::uint32_t thread) const {
    const std::size_t begin = thread == 0 ? 0 : threadIdEnds_[thread - 1];
    return std::string_view(threadIds_).substr(begin, threadIdEnds_[thread] - begin);
}

std::optional<std::int64_t> StoredMailbox::dateOf(std::size_t position) const {
    const Message& message = messages_[position];
    return (message.flags & dated) != 0 ? std::optional<std::int64_t>(message.internalDate) : std::nullopt;
}

bool StoredMailbox::isSelected(std::uint32_t thread, const CompiledRule& rule,
                               std::chrono::system_clock::time_point now) const {
    const auto* begin = threadMembers_.data() + threadStarts_[thread];
    const auto* end = threadMembers_.data() + threadStarts_[thread + 1];
    const auto& labels = labelSets_[threadLabelSet_[thread]];
    // Without a time range one check answers for the whole thread. A thread without members is
    // never selected, as any_of also gives for an empty range.
    if (!rule.hasTimeRange()) {
        return begin != end && rule.matches(accountId_, labels, std::nullopt, now);
    }
    // Members in the trash or spam are asked too: their date can select the thread, although they
    // are not selected themselves.
    return std::any_of(begin, end, [&](std::uint32_t member) {
        return rule.matches(accountId_, labels, dateOf(member), now);
    });
}

std::vector<bool> StoredMailbox::select(const CompiledRule& rule,
                                        std::chrono::system_clock::time_point now) const {
    std::vector<bool> selected(messages_.size(), false);
    // Without a date condition the rule's answer cannot differ between threads with the same
    // labels, nor between a thread's messages.
    const bool datesMatter = rule.hasTimeRange();
    std::vector<bool> setSelected;
    if (!datesMatter) {
        // Answers are pushed in set order, so a thread's set number finds its answer.
        for (const auto& labels : labelSets_) {
            setSelected.push_back(rule.matches(accountId_, labels, std::nullopt, now));
        }
    }
    // Written as thread + 1 < size so that an empty list of starts ends the loop at once instead
    // of wrapping below zero.
    for (std::uint32_t thread = 0; thread + 1 < threadStarts_.size(); ++thread) {
        const bool threadSelected =
            datesMatter ? isSelected(thread, rule, now) : setSelected[threadLabelSet_[thread]];
        if (threadSelected) {
            for (auto member = threadStarts_[thread]; member < threadStarts_[thread + 1]; ++member) {
                selected[threadMembers_[member]] = isKept(threadMembers_[member]);
            }
        }
    }
    return selected;
}

std::vector<bool> StoredMailbox::reselect(const CompiledRule& rule, std::chrono::system_clock::time_point now,
                                          std::vector<bool> earlier) const {
    // Positions did not change, so the earlier flags still fit; messages added by the patch start
    // out unselected.
    earlier.resize(messages_.size(), false);
    // A named message that left its thread, or the mailbox, is judged with the thread it is in.
    for (const std::uint32_t position : named_) {
        // A gone message is in no thread's member list, so the loop below would leave its old flag
        // standing.
        earlier[position] = false;
    }
    for (const std::uint32_t thread : touched_) {
        const bool threadSelected = isSelected(thread, rule, now);
        for (auto member = threadStarts_[thread]; member < threadStarts_[thread + 1]; ++member) {
            earlier[threadMembers_[member]] = threadSelected && isKept(threadMembers_[member]);
        }
    }
    return earlier;
}

bool StoredMailbox::isJudgedAlike(const CompiledRule& rule, std::chrono::system_clock::time_point then,
                                  std::chrono::system_clock::time_point now) const {
    // When the rule gives no spans, no date can lie in one and the answer is true.
    const auto spans = rule.datesJudgedOtherwise(then, now);
    return std::none_of(messages_.begin(), messages_.end(), [&](const Message& message) {
        return (message.flags & dated) != 0 &&
               std::any_of(spans.begin(), spans.end(), [&](const CompiledRule::DateSpan& span) {
                   return span.holds(message.internalDate);
               });
    });
}

std::vector<std::uint32_t> StoredMailbox::patchedPositions() const {
    // The named ones are needed besides the threads, because a gone message is in no member list.
    // Those found both ways are dropped as duplicates after sorting.
    std::vector<std::uint32_t> positions(named_);
    for (const std::uint32_t thread : touched_) {
        positions.insert(positions.end(), threadMembers_.begin() + threadStarts_[thread],
                         threadMembers_.begin() + threadStarts_[thread + 1]);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

std::vector<MessageRecord> StoredMailbox::records(DatabaseConnection& db,
                                                  const std::vector<bool>* wanted) const {
    const std::vector<Flagged> mailboxes{{this, wanted}};
    const auto rows = rowsOf(mailboxes);
    std::vector<MessageRecord> records;
    records.reserve(rows.size());
    readRecords(db, mailboxes, rows,
                [&](const Row&, MessageRecord&& record) { records.push_back(std::move(record)); });
    return records;
}

std::vector<StoredMailbox::Row> StoredMailbox::rowsOf(const std::vector<Flagged>& mailboxes) {
    std::vector<Row> rows;
    for (std::uint32_t index = 0; index < mailboxes.size(); ++index) {
        const auto& [mailbox, flags] = mailboxes[index];
        for (std::uint32_t position = 0; position < mailbox->size(); ++position) {
            // Null flags mean all messages; otherwise there must be one flag for each position.
            // Gone messages are left out, as their row id was cleared.
            if ((!flags || (*flags)[position]) && !mailbox->isGone(position)) {
                rows.push_back({mailbox->messages_[position].rowid, index, position});
            }
        }
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
    return rows;
}

void StoredMailbox::readRecords(DatabaseConnection& db, const std::vector<Flagged>& mailboxes,
                                std::span<const Row> rows,
                                const std::function<void(const Row&, MessageRecord&&)>& take) {
    if (rows.empty()) {
        return;
    }
    // The key columns must still match: a row id names another message once its message was
    // removed and the row reused.
    const auto matched = [&](const Row& row, const DatabaseRow& stored) {
        const StoredMailbox& mailbox = *mailboxes[row.mailbox].first;
        MessageRecord record = MessageRecord::fromRow(stored);
        if (record.accountId == mailbox.accountId_ && record.messageId == mailbox.messageId(row.position)) {
            take(row, std::move(record));
        }
    };
    // First and last are the lowest and highest row id just because the rows come sorted.
    const std::int64_t firstRow = rows.front().rowid;
    const std::int64_t lastRow = rows.back().rowid;
    // With rows from 1 to 100, 25 wanted ones give 25 * 4 = 100 and are read in one pass; 24 give
    // 96 and are looked up one by one.
    if (rows.size() * rowsPerLookup >= static_cast<std::uint64_t>(lastRow - firstRow) + 1) {
        // One pass over the rows from the first to the last one wanted; the others are stepped
        // over without being decoded.
        static const std::string rowsBetween = "SELECT rowid AS row_number, " +
                                               recordStatements<MessageRecord>().select.substr(7) +
                                               " WHERE rowid BETWEEN ? AND ?";
        std::size_t next = 0;
        db.forEachRow(rowsBetween, {firstRow, lastRow}, [&](const DatabaseRow& stored) {
            const std::int64_t rowid = stored.integer("row_number");
            // Steps over wanted rows that are no longer stored. With 3, 5, 9 wanted and 3, 4, 9
            // stored, row 4 matches nothing and row 9 moves past 5 to its match. This counts on
            // both lists ascending by row id.
            while (next < rows.size() && rows[next].rowid < rowid) {
                ++next;
            }
            if (next < rows.size() && rows[next].rowid == rowid) {
                matched(rows[next++], stored);
            }
        });
        return;
    }
    // Each lookup by the table's own key lands next to the last one, and no other row is read.
    static const std::string recordByRow = recordStatements<MessageRecord>().select + " WHERE rowid = ?";
    // A row that is no longer stored gives no callback, so its record is simply not handed over.
    for (const Row& row : rows) {
        db.forEachRow(recordByRow, {row.rowid}, [&](const DatabaseRow& stored) { matched(row, stored); });
    }
}

std::optional<std::size_t> StoredMailbox::positionOf(std::string_view messageId) const {
    // Positions in id order: each position itself until a patch added one.
    const auto at = [&](std::size_t rank) -> std::size_t { return order_.empty() ? rank : order_[rank]; };
    // A lower-bound search by id. The position found may be a gone one, so callers that need a
    // stored message check isGone as well.
    std::size_t first = 0;
    std::size_t count = size();
    while (count > 0) {
        const std::size_t half = count / 2;
        if (this->messageId(at(first + half)) < messageId) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    // The search ends at size() when all ids are smaller, so the bound is checked before the order
    // is read.
    return first < size() && this->messageId(at(first)) == messageId ? std::optional(at(first))
                                                                     : std::nullopt;
}

} // namespace corvane
