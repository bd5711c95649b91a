#include "core/storage/SelectionCache.h"

#include "core/model/MappingRule.h"
#include "core/platform/BoundedWork.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/RecordPersistence.h"
#include "core/storage/StoredMailbox.h"

#include <algorithm>
#include <optional>
#include <span>
#include <tuple>

namespace corvane {

namespace {

// Reads run on this many threads at once, each on a reader connection of its own.
constexpr std::size_t readingThreads = 4;
// Fewer rows than this are not worth a thread of their own.
constexpr std::size_t rowsPerThread = 4096;

bool summaryBefore(const SummaryRecord& summary, const std::string& accountId, const std::string& messageId) {
    return std::tie(summary.accountId, summary.gmailMessageId) < std::tie(accountId, messageId);
}

// A selection's orders: its messages newest first (MessageRepository::sortNewestFirst), its
// summaries by account id then message id.
bool isNewer(const SharedMessage& a, const SharedMessage& b) {
    const std::int64_t first = a->internalDate.value_or(INT64_MIN);
    const std::int64_t second = b->internalDate.value_or(INT64_MIN);
    return first != second ? first > second : MessageRepository::isNewer(*a, *b);
}

bool isBefore(const SharedSummary& a, const SharedSummary& b) {
    return summaryBefore(*a, b->accountId, b->gmailMessageId);
}

// `kept` without the entries `dropped` names (few, sorted), with `added` (sorted) merged in.
template <class Value, class Order>
std::vector<std::shared_ptr<const Value>>
mergedWith(const std::vector<std::shared_ptr<const Value>>& kept, const std::vector<const Value*>& dropped,
           std::vector<std::shared_ptr<const Value>> added, const Order& comesFirst) {
    std::sort(added.begin(), added.end(), comesFirst);
    std::vector<std::shared_ptr<const Value>> merged;
    merged.reserve(kept.size() + added.size());
    auto next = added.begin();
    for (const auto& each : kept) {
        if (std::binary_search(dropped.begin(), dropped.end(), each.get())) {
            continue;
        }
        while (next != added.end() && comesFirst(*next, each)) {
            merged.push_back(std::move(*next++));
        }
        merged.push_back(each);
    }
    merged.insert(merged.end(), std::make_move_iterator(next), std::make_move_iterator(added.end()));
    return merged;
}

// Runs `produce(part)` for the parts at once and hands the results to `consume` on this thread.
template <class Result, class Produce, class Consume>
void inParts(std::size_t parts, const Produce& produce, const Consume& consume) {
    runBounded<Result>(
        parts, readingThreads, {}, [&](std::size_t part, std::stop_token) { return produce(part); },
        [&](std::size_t, Result&& result) { consume(std::move(result)); });
}

std::size_t partsFor(std::size_t rows) {
    return std::clamp<std::size_t>(rows / rowsPerThread, 1, readingThreads);
}

// The `part`-th of `parts` nearly equal slices of `items`.
template <class Item>
std::span<const Item> slice(const std::vector<Item>& items, std::size_t part, std::size_t parts) {
    const std::size_t begin = items.size() * part / parts;
    const std::size_t end = items.size() * (part + 1) / parts;
    return std::span<const Item>(items).subspan(begin, end - begin);
}

} // namespace

const SummaryRecord* SmartFolderSelection::summaryOf(const MessageRecord& message) const {
    const auto found =
        std::lower_bound(summaries.begin(), summaries.end(), message,
                         [](const SharedSummary& summary, const MessageRecord& wanted) {
                             return summaryBefore(*summary, wanted.accountId, wanted.messageId);
                         });
    return found != summaries.end() && (*found)->accountId == message.accountId &&
                   (*found)->gmailMessageId == message.messageId
               ? found->get()
               : nullptr;
}

bool SmartFolderSelection::isDraft(const MessageRecord& message) const {
    return !drafts.empty() && drafts.contains({message.accountId, message.messageId});
}

bool SmartFolderSelection::isScheduled(const MessageRecord& message) const {
    return !scheduled.empty() && scheduled.contains({message.accountId, message.messageId});
}

bool SmartFolderSelection::operator==(const SmartFolderSelection& other) const {
    return messages == other.messages &&
           std::equal(summaries.begin(), summaries.end(), other.summaries.begin(), other.summaries.end(),
                      [](const SharedSummary& a, const SharedSummary& b) { return a == b || *a == *b; }) &&
           drafts == other.drafts && scheduled == other.scheduled;
}

// An account's records and summaries read so far, by position in its mailbox. Positions hold
// across patches, so every state brought up from one reading of the account shares these, under
// the account's mutex.
struct SelectionCache::Slots {
    std::vector<SharedMessage> records;
    // None where not read or, where read, where the message has no summary.
    std::vector<SharedSummary> summaries;
    std::vector<bool> summaryRead;

    void fit(std::size_t positions) {
        records.resize(positions);
        summaries.resize(positions);
        summaryRead.resize(positions, false);
    }
};

// One account's stored mail as of one change point.
struct SelectionCache::State {
    // Changed only by the patch that makes the next state, when nothing else holds it.
    std::shared_ptr<StoredMailbox> mailbox;
    std::shared_ptr<Slots> slots;
    std::uint64_t point = 0;
    // A new number whenever what a selection takes from the account may have changed.
    std::uint64_t number = 0;
    // The state this one was brought up from (0: read afresh), and what changed since: the
    // positions whose facts, record or summary changed (sorted), and the records and summaries
    // they held, let go.
    std::uint64_t previous = 0;
    // Its mailbox a patch of the previous state's, not the same one.
    bool patched = false;
    std::vector<std::uint32_t> changed;
    std::vector<SharedMessage> droppedRecords;
    std::vector<SharedSummary> droppedSummaries;
    // Read afresh after an earlier reading: its mailbox and slots, so a record or summary read
    // again that equals the earlier one stays that one.
    Mailbox earlierMailbox;
    std::shared_ptr<Slots> earlierSlots;

    bool hasChanged(std::size_t position) const {
        return std::binary_search(changed.begin(), changed.end(), static_cast<std::uint32_t>(position));
    }
};

struct SelectionCache::Account {
    // Held while the state is brought up to date and while what selections take of the account
    // is found missing and read, so that asks at once read each record once and no record read
    // before a change lands after it.
    std::mutex filling;
    // Held while the slots are looked at or changed.
    std::mutex mutex;
    std::shared_ptr<State> state;
    // The state number of the last sweep of the slots, and how many positions changed since.
    std::uint64_t swept = 0;
    std::size_t changedSinceSweep = 0;
};

// A Smart Folder's selection and what it was made from.
struct SelectionCache::Kept {
    std::string ruleJSON;
    // Made once per rule text: reading a date condition's text is costly.
    std::shared_ptr<const CompiledRule> rule;
    // Per account the rule names: the number of the state and the selected positions in it.
    std::vector<std::string> accounts;
    std::vector<std::uint64_t> numbers;
    std::vector<std::vector<bool>> selected;
    // Per account, the moment its part was judged at (a rule on the last days changes with it).
    std::vector<std::chrono::system_clock::time_point> judgedAt;
    Selection selection;
};

// One Smart Folder's part of one ask.
struct SelectionCache::Work {
    const MappingRecord* mapping = nullptr;
    std::shared_ptr<const CompiledRule> rule;
    std::vector<std::string> accounts;
    std::vector<std::shared_ptr<Account>> holders;
    std::vector<std::shared_ptr<State>> states;
    std::vector<std::vector<bool>> selected;
    std::vector<std::chrono::system_clock::time_point> judgedAt;
    std::shared_ptr<const Kept> kept;
    // The kept selection still holds.
    bool same = false;
    // Made from the kept selection and what changed since, not from every selected message.
    bool fromKept = false;
    // Per account: the positions whose records and summaries it takes (every selected one, or
    // made from the kept selection, those it adds), and those whose records it lets go.
    std::vector<std::vector<std::uint32_t>> taking;
    std::vector<std::vector<std::uint32_t>> leaving;
};

// What the works of one ask take of one account's state, taken from its slots while its mutex is
// held, or read: by position (sorted), each record and summary. A selection is made from these,
// not from the slots, which a change or a sweep may empty meanwhile.
struct SelectionCache::Taken {
    std::shared_ptr<Account> holder;
    std::shared_ptr<State> state;
    std::vector<std::uint32_t> positions;
    std::vector<SharedMessage> records;
    std::vector<SharedSummary> summaries;

    std::size_t indexOf(std::uint32_t position) const {
        return static_cast<std::size_t>(std::lower_bound(positions.begin(), positions.end(), position) -
                                        positions.begin());
    }
};

namespace {

// Past this many positions changed in a selection, making it anew costs no more than making it
// from the kept one.
constexpr std::size_t changesWorthKeeping = 4096;

} // namespace

SelectionCache::SelectionCache(std::shared_ptr<DatabasePool> pool) : pool_(std::move(pool)) {}

SelectionCache::~SelectionCache() = default;

std::shared_ptr<SelectionCache::Account> SelectionCache::account(const std::string& accountId) {
    std::lock_guard lock(mutex_);
    auto& entry = accounts_[accountId];
    if (!entry) {
        entry = std::make_shared<Account>();
    }
    return entry;
}

std::shared_ptr<SelectionCache::State> SelectionCache::current(const std::string& accountId,
                                                               std::uint64_t point) {
    const auto holder = account(accountId);
    std::lock_guard filling(holder->filling);
    const std::shared_ptr<State> earlier = holder->state;
    if (earlier && earlier->point == point) {
        return earlier;
    }
    const StoredChanges changes = earlier ? pool_->changesSince(earlier->point) : StoredChanges::unknown();
    const StoredChanges::Account& changed = changes.of(accountId);
    if (earlier && changed.empty()) {
        earlier->point = point;
        return earlier;
    }
    auto state = std::make_shared<State>();
    state->point = point;
    state->number = nextNumber_++;
    if (!earlier || changed.whole || !earlier->mailbox->isWorthPatching(changed.mailbox.size())) {
        state->mailbox = std::make_shared<StoredMailbox>(
            pool_->read([&](DatabaseConnection& db) { return StoredMailbox::read(db, accountId); }));
        state->slots = std::make_shared<Slots>();
        state->slots->fit(state->mailbox->size());
        if (earlier) {
            state->earlierMailbox = earlier->mailbox;
            state->earlierSlots = earlier->slots;
        }
        holder->state = state;
        return state;
    }
    state->previous = earlier->number;
    state->patched = !changed.mailbox.empty();
    // Patched in place when nothing but the earlier state holds its mailbox, and nothing but this
    // holder and this call that state: no one else can reach it while `filling` is held.
    const bool alone = earlier.use_count() == 2 && earlier->mailbox.use_count() == 1;
    state->mailbox = changed.mailbox.empty()
                         ? earlier->mailbox
                         : std::make_shared<StoredMailbox>(pool_->read([&](DatabaseConnection& db) {
                               return alone ? std::move(*earlier->mailbox).patched(db, changed.mailbox)
                                            : earlier->mailbox->patched(db, changed.mailbox);
                           }));
    state->slots = earlier->slots;
    const StoredMailbox& mailbox = *state->mailbox;
    std::lock_guard lock(holder->mutex);
    Slots& slots = *state->slots;
    slots.fit(mailbox.size());
    const auto forget = [&](const StoredChanges::Ids& ids, bool record) {
        for (const auto& id : ids) {
            const auto position = mailbox.positionOf(id);
            if (!position) {
                continue;
            }
            state->changed.push_back(static_cast<std::uint32_t>(*position));
            if (record && slots.records[*position]) {
                state->droppedRecords.push_back(std::move(slots.records[*position]));
            }
            if (!record && slots.summaries[*position]) {
                state->droppedSummaries.push_back(std::move(slots.summaries[*position]));
            }
            if (!record) {
                slots.summaryRead[*position] = false;
            }
        }
    };
    forget(changed.mailbox, true);
    forget(changed.records, true);
    forget(changed.summaries, false);
    std::sort(state->changed.begin(), state->changed.end());
    state->changed.erase(std::unique(state->changed.begin(), state->changed.end()), state->changed.end());
    holder->changedSinceSweep += state->changed.size();
    holder->state = state;
    return state;
}

std::map<std::string, std::shared_ptr<SelectionCache::State>>
SelectionCache::current(std::vector<std::string> accountIds, std::uint64_t point) {
    std::sort(accountIds.begin(), accountIds.end());
    accountIds.erase(std::unique(accountIds.begin(), accountIds.end()), accountIds.end());
    std::map<std::string, std::shared_ptr<State>> states;
    runBounded<std::shared_ptr<State>>(
        accountIds.size(), readingThreads, {},
        [&](std::size_t index, std::stop_token) { return current(accountIds[index], point); },
        [&](std::size_t index, std::shared_ptr<State>&& state) {
            states.emplace(accountIds[index], std::move(state));
        });
    return states;
}

// What a work selects now, whether its kept selection holds, and else what it takes to make it.
// Made from a kept selection, only the positions a change may have touched are looked at: those
// of the patch's messages and threads, and those whose records or summaries changed.
void SelectionCache::judge(Work& work, std::chrono::system_clock::time_point now) {
    const Kept* kept = work.kept.get();
    work.same = kept != nullptr;
    work.fromKept = kept != nullptr;
    std::size_t changes = 0;
    for (std::size_t named = 0; named < work.accounts.size(); ++named) {
        const State& state = *work.states[named];
        const bool sameState = kept && kept->numbers[named] == state.number;
        const bool stepped = kept && kept->numbers[named] == state.previous;
        // A rule on the last days judges as it did when no stored date crossed its cutoffs since:
        // the kept selection then stands for the moment it was judged at.
        const bool anyMoment =
            !work.rule->dependsOnNow() ||
            ((sameState || stepped) && state.mailbox->isJudgedAlike(*work.rule, kept->judgedAt[named], now));
        work.judgedAt.push_back(anyMoment && kept ? kept->judgedAt[named] : now);
        // The positions to look at; none: all of them.
        std::optional<std::vector<std::uint32_t>> looked;
        if (sameState && anyMoment) {
            work.selected.push_back(kept->selected[named]);
            looked.emplace();
        } else if (stepped && anyMoment) {
            const StoredMailbox& mailbox = *state.mailbox;
            if (state.patched) {
                work.selected.push_back(mailbox.reselect(*work.rule, now, kept->selected[named]));
                looked = mailbox.patchedPositions();
                looked->insert(looked->end(), state.changed.begin(), state.changed.end());
                std::sort(looked->begin(), looked->end());
                looked->erase(std::unique(looked->begin(), looked->end()), looked->end());
            } else {
                work.selected.push_back(kept->selected[named]);
                looked = state.changed;
            }
        } else {
            work.selected.push_back(state.mailbox->select(*work.rule, now));
        }
        work.fromKept = work.fromKept && (sameState || stepped);
        const auto& selected = work.selected.back();
        auto& taking = work.taking.emplace_back();
        auto& leaving = work.leaving.emplace_back();
        const auto look = [&](std::size_t position, bool changed) {
            const bool was =
                kept && position < kept->selected[named].size() && kept->selected[named][position];
            const bool is = selected[position];
            if (is && (!was || changed || !work.fromKept)) {
                taking.push_back(static_cast<std::uint32_t>(position));
            }
            if (was && (!is || changed)) {
                leaving.push_back(static_cast<std::uint32_t>(position));
            }
        };
        if (looked) {
            for (const std::uint32_t position : *looked) {
                look(position, stepped && state.hasChanged(position));
            }
        } else {
            auto nextChanged = state.changed.begin();
            for (std::size_t position = 0; position < selected.size(); ++position) {
                const bool changed =
                    stepped && nextChanged != state.changed.end() && *nextChanged == position;
                nextChanged += changed ? 1 : 0;
                look(position, changed);
            }
        }
        work.same = work.same && (sameState || stepped) && taking.empty() && leaving.empty();
        changes += leaving.size() + (work.fromKept ? taking.size() : 0);
    }
    if (work.same) {
        work.taking.clear();
        work.leaving.clear();
        return;
    }
    if (work.fromKept && changes > changesWorthKeeping) {
        work.fromKept = false;
    }
    if (!work.fromKept) {
        // Made anew: it takes every selected position.
        work.leaving.clear();
        for (std::size_t named = 0; named < work.accounts.size(); ++named) {
            auto& taking = work.taking[named];
            taking.clear();
            for (std::size_t position = 0; position < work.selected[named].size(); ++position) {
                if (work.selected[named][position]) {
                    taking.push_back(static_cast<std::uint32_t>(position));
                }
            }
        }
    }
}

// Reads what no one read yet, of all accounts together, in a few parts at once.
std::map<const SelectionCache::State*, SelectionCache::Taken>
SelectionCache::take(const std::vector<Work>& works) {
    std::map<const State*, Taken> taken;
    for (const Work& work : works) {
        if (work.same) {
            continue;
        }
        for (std::size_t named = 0; named < work.states.size(); ++named) {
            const auto& state = work.states[named];
            auto [entry, added] = taken.try_emplace(state.get());
            Taken& each = entry->second;
            if (added) {
                each.holder = work.holders[named];
                each.state = state;
            }
            each.positions.insert(each.positions.end(), work.taking[named].begin(), work.taking[named].end());
            if (!work.leaving.empty()) {
                each.positions.insert(each.positions.end(), work.leaving[named].begin(),
                                      work.leaving[named].end());
            }
        }
    }
    // Each account's filling held, in the order of account ids, so asks at once never wait on
    // each other in a circle.
    std::map<std::string_view, Account*> holders;
    for (auto& [key, each] : taken) {
        std::sort(each.positions.begin(), each.positions.end());
        each.positions.erase(std::unique(each.positions.begin(), each.positions.end()), each.positions.end());
        each.records.resize(each.positions.size());
        each.summaries.resize(each.positions.size());
        holders.emplace(each.state->mailbox->accountId(), each.holder.get());
    }
    std::vector<std::unique_lock<std::mutex>> filling;
    for (const auto& [accountId, holder] : holders) {
        filling.emplace_back(holder->filling);
    }

    std::vector<Taken*> accounts;
    std::vector<std::vector<bool>> missing;
    struct WantedSummary {
        Taken* taken;
        std::uint32_t index;
    };
    std::vector<WantedSummary> wantedSummaries;
    std::size_t stored = 0;
    for (auto& [key, each] : taken) {
        const Slots& slots = *each.state->slots;
        auto& unread = missing.emplace_back(each.state->mailbox->size(), false);
        std::lock_guard lock(each.holder->mutex);
        for (std::size_t index = 0; index < each.positions.size(); ++index) {
            const std::uint32_t position = each.positions[index];
            each.records[index] = slots.records[position];
            unread[position] = !slots.records[position];
            if (slots.summaryRead[position]) {
                each.summaries[index] = slots.summaries[position];
            } else {
                wantedSummaries.push_back({&each, static_cast<std::uint32_t>(index)});
            }
        }
        accounts.push_back(&each);
        stored += each.state->mailbox->size();
    }
    std::vector<StoredMailbox::Flagged> flagged;
    for (std::size_t index = 0; index < accounts.size(); ++index) {
        flagged.emplace_back(accounts[index]->state->mailbox.get(), &missing[index]);
    }

    // A record or summary read again that equals the one an earlier reading held stays that one.
    const auto earlierOf = [](const State& state, std::uint32_t position) -> std::optional<std::size_t> {
        if (!state.earlierMailbox) {
            return std::nullopt;
        }
        return state.earlierMailbox->positionOf(state.mailbox->messageId(position));
    };

    // Records: read by row in a few parts, each made shared on the thread that read it.
    const auto rows = StoredMailbox::rowsOf(flagged);
    const std::size_t parts = partsFor(rows.size());
    struct ReadRecords {
        std::vector<StoredMailbox::Row> rows;
        std::vector<SharedMessage> records;
    };
    inParts<ReadRecords>(
        rows.empty() ? 0 : parts,
        [&](std::size_t part) {
            ReadRecords read;
            pool_->read([&](DatabaseConnection& db) {
                StoredMailbox::readRecords(db, flagged, slice(rows, part, parts),
                                           [&](const StoredMailbox::Row& row, MessageRecord&& record) {
                                               read.rows.push_back(row);
                                               read.records.push_back(
                                                   std::make_shared<const MessageRecord>(std::move(record)));
                                           });
            });
            return read;
        },
        [&](ReadRecords&& read) {
            for (std::size_t index = 0; index < read.rows.size(); ++index) {
                Taken& each = *accounts[read.rows[index].mailbox];
                const std::uint32_t position = read.rows[index].position;
                SharedMessage& record = read.records[index];
                std::lock_guard lock(each.holder->mutex);
                if (const auto earlier = earlierOf(*each.state, position)) {
                    const SharedMessage& kept = each.state->earlierSlots->records[*earlier];
                    if (kept && *kept == *record) {
                        record = kept;
                    }
                }
                each.records[each.indexOf(position)] = record;
                each.state->slots->records[position] = std::move(record);
            }
        });

    // Summaries: looked up one by one when few, else read in one pass over the table.
    if (wantedSummaries.empty()) {
        return taken;
    }
    struct Found {
        Taken* taken;
        std::uint32_t index;
        SharedSummary summary;
    };
    const auto place = [&](std::vector<Found>&& found) {
        for (auto& each : found) {
            Taken& into = *each.taken;
            const std::uint32_t position = into.positions[each.index];
            std::lock_guard lock(into.holder->mutex);
            if (const auto earlier = earlierOf(*into.state, position)) {
                const SharedSummary& kept = into.state->earlierSlots->summaries[*earlier];
                if (kept && *kept == *each.summary) {
                    each.summary = kept;
                }
            }
            into.summaries[each.index] = each.summary;
            into.state->slots->summaries[position] = std::move(each.summary);
        }
    };
    const RecordStatements& statements = recordStatements<SummaryRecord>();
    if (wantedSummaries.size() * StoredMailbox::rowsPerLookup < stored) {
        const std::size_t summaryParts = partsFor(wantedSummaries.size());
        inParts<std::vector<Found>>(
            summaryParts,
            [&](std::size_t part) {
                return pool_->read([&](DatabaseConnection& db) {
                    std::vector<Found> found;
                    for (const WantedSummary& each : slice(wantedSummaries, part, summaryParts)) {
                        const StoredMailbox& box = *each.taken->state->mailbox;
                        db.forEachRow(
                            statements.selectByKey,
                            {box.accountId(), std::string(box.messageId(each.taken->positions[each.index]))},
                            [&](const DatabaseRow& row) {
                                found.push_back(
                                    {each.taken, each.index,
                                     std::make_shared<const SummaryRecord>(SummaryRecord::fromRow(row))});
                            });
                    }
                    return found;
                });
            },
            place);
    } else {
        std::map<Taken*, std::vector<bool>> wanted;
        for (const WantedSummary& each : wantedSummaries) {
            auto& flags = wanted[each.taken];
            flags.resize(each.taken->positions.size(), false);
            flags[each.index] = true;
        }
        const std::int64_t lastRow = pool_
                                         ->read([](DatabaseConnection& db) {
                                             return db.scalarInteger("SELECT max(rowid) FROM summaries");
                                         })
                                         .value_or(0);
        const std::size_t summaryParts = partsFor(static_cast<std::size_t>(lastRow));
        static const std::string rowsBetween = statements.select + " WHERE rowid BETWEEN ? AND ?";
        inParts<std::vector<Found>>(
            summaryParts,
            [&](std::size_t part) {
                const auto rowCount = static_cast<std::size_t>(lastRow);
                const auto first = static_cast<std::int64_t>(rowCount * part / summaryParts + 1);
                const auto last = static_cast<std::int64_t>(rowCount * (part + 1) / summaryParts);
                return pool_->read([&](DatabaseConnection& db) {
                    std::vector<Found> found;
                    db.forEachRow(rowsBetween, {first, last}, [&](const DatabaseRow& row) {
                        const std::string_view accountId = row.textView("account_id");
                        for (auto& [each, flags] : wanted) {
                            const StoredMailbox& box = *each->state->mailbox;
                            if (box.accountId() != accountId) {
                                continue;
                            }
                            const auto position = box.positionOf(row.textView("gmail_message_id"));
                            if (!position) {
                                return;
                            }
                            const std::size_t index = each->indexOf(static_cast<std::uint32_t>(*position));
                            if (index < each->positions.size() && each->positions[index] == *position &&
                                flags[index]) {
                                found.push_back(
                                    {each, static_cast<std::uint32_t>(index),
                                     std::make_shared<const SummaryRecord>(SummaryRecord::fromRow(row))});
                            }
                            return;
                        }
                    });
                    return found;
                });
            },
            place);
    }
    // Every wanted summary is now read, found or not.
    for (const WantedSummary& each : wantedSummaries) {
        std::lock_guard lock(each.taken->holder->mutex);
        each.taken->state->slots->summaryRead[each.taken->positions[each.index]] = true;
    }
    return taken;
}

SelectionCache::Selection SelectionCache::made(const Work& work, const std::map<const State*, Taken>& taken) {
    SmartFolderSelection made;
    // Accounts by id, so the summaries come out by account id then message id.
    std::vector<std::size_t> byId(work.accounts.size());
    for (std::size_t index = 0; index < byId.size(); ++index) {
        byId[index] = index;
    }
    std::sort(byId.begin(), byId.end(),
              [&](std::size_t a, std::size_t b) { return work.accounts[a] < work.accounts[b]; });
    std::vector<SharedMessage> records;
    std::vector<SharedSummary> summaries;
    std::vector<const MessageRecord*> droppedRecords;
    std::vector<const SummaryRecord*> droppedSummaries;
    if (work.fromKept) {
        made.drafts = work.kept->selection->drafts;
        made.scheduled = work.kept->selection->scheduled;
    }
    for (const std::size_t named : byId) {
        const Taken& from = taken.at(work.states[named].get());
        const State& state = *from.state;
        const StoredMailbox& box = *state.mailbox;
        if (work.fromKept) {
            for (const auto& record : state.droppedRecords) {
                droppedRecords.push_back(record.get());
            }
            for (const auto& summary : state.droppedSummaries) {
                droppedSummaries.push_back(summary.get());
            }
            for (const std::uint32_t position : work.leaving[named]) {
                const std::size_t index = from.indexOf(position);
                droppedRecords.push_back(from.records[index].get());
                droppedSummaries.push_back(from.summaries[index].get());
                const SmartFolderSelection::MessageKey key(box.accountId(), box.messageId(position));
                made.drafts.erase(key);
                made.scheduled.erase(key);
            }
        }
        // The positions taken, in order, walked beside the taken ones.
        std::size_t index = 0;
        for (const std::uint32_t position : work.taking[named]) {
            index = static_cast<std::size_t>(
                std::lower_bound(from.positions.begin() + static_cast<std::ptrdiff_t>(index),
                                 from.positions.end(), position) -
                from.positions.begin());
            const SharedMessage& record = from.records[index];
            // None: the message went after the mailbox was read.
            if (!record) {
                continue;
            }
            records.push_back(record);
            if (from.summaries[index]) {
                summaries.push_back(from.summaries[index]);
            }
            if (box.isDraft(position)) {
                made.drafts.emplace(box.accountId(), box.messageId(position));
            }
            if (box.isScheduled(position)) {
                made.scheduled.emplace(box.accountId(), box.messageId(position));
            }
        }
    }
    if (work.fromKept) {
        const SmartFolderSelection& kept = *work.kept->selection;
        std::sort(droppedRecords.begin(), droppedRecords.end());
        std::sort(droppedSummaries.begin(), droppedSummaries.end());
        made.messages =
            MessageList::of(mergedWith(kept.messages.shared(), droppedRecords, std::move(records), isNewer));
        made.summaries = mergedWith(kept.summaries, droppedSummaries, std::move(summaries), isBefore);
    } else {
        // Sorted as pointers with their dates beside them.
        struct Dated {
            std::int64_t date;
            SharedMessage message;
        };
        std::vector<Dated> order;
        order.reserve(records.size());
        for (auto& record : records) {
            const std::int64_t date = record->internalDate.value_or(INT64_MIN);
            order.push_back({date, std::move(record)});
        }
        std::sort(order.begin(), order.end(), [](const Dated& a, const Dated& b) {
            return a.date != b.date ? a.date > b.date : MessageRepository::isNewer(*a.message, *b.message);
        });
        std::vector<SharedMessage> messages;
        messages.reserve(order.size());
        for (Dated& dated : order) {
            messages.push_back(std::move(dated.message));
        }
        made.messages = MessageList::of(std::move(messages));
        made.summaries = std::move(summaries);
    }
    if (work.kept) {
        const SmartFolderSelection& kept = *work.kept->selection;
        if (kept == made) {
            return work.kept->selection;
        }
        // Only its summaries or drafts changed: its messages keep their list.
        if (kept.messages == made.messages) {
            made.messages = kept.messages;
        }
    }
    return std::make_shared<const SmartFolderSelection>(std::move(made));
}

std::vector<SelectionCache::Selection> SelectionCache::selections(const std::vector<MappingRecord>& mappings,
                                                                  std::chrono::system_clock::time_point now) {
    // Noted before any read begins: a write that ends meanwhile is read again at the next ask.
    const std::uint64_t point = pool_->changePoint();
    std::vector<Work> works(mappings.size());
    std::vector<std::string> named;
    for (std::size_t index = 0; index < mappings.size(); ++index) {
        Work& work = works[index];
        work.mapping = &mappings[index];
        {
            std::lock_guard lock(mutex_);
            if (const auto found = kept_.find(mappings[index].id); found != kept_.end()) {
                work.kept = found->second;
            }
        }
        if (work.kept && work.kept->ruleJSON != mappings[index].ruleJSON) {
            work.kept = nullptr;
        }
        work.rule = work.kept
                        ? work.kept->rule
                        : std::make_shared<const CompiledRule>(MappingRule::tokens(mappings[index].ruleJSON));
        work.accounts = MappingRule::accountIds(work.rule->tokens());
        named.insert(named.end(), work.accounts.begin(), work.accounts.end());
        for (const auto& accountId : work.accounts) {
            work.holders.push_back(account(accountId));
        }
    }
    const auto states = current(named, point);
    for (Work& work : works) {
        for (const auto& accountId : work.accounts) {
            work.states.push_back(states.at(accountId));
        }
    }
    runBounded<bool>(
        works.size(), readingThreads, {},
        [&](std::size_t index, std::stop_token) {
            judge(works[index], now);
            return true;
        },
        [](std::size_t, bool&&) {});
    const auto taken = take(works);

    std::vector<Selection> result(works.size());
    runBounded<Selection>(
        works.size(), readingThreads, {},
        [&](std::size_t index, std::stop_token) {
            return works[index].same ? works[index].kept->selection : made(works[index], taken);
        },
        [&](std::size_t index, Selection&& selection) { result[index] = std::move(selection); });
    std::lock_guard lock(mutex_);
    for (std::size_t index = 0; index < works.size(); ++index) {
        Work& work = works[index];
        std::vector<std::uint64_t> numbers;
        for (const auto& state : work.states) {
            numbers.push_back(state->number);
        }
        kept_[work.mapping->id] = std::make_shared<const Kept>(
            Kept{work.mapping->ruleJSON, work.rule, work.accounts, std::move(numbers),
                 std::move(work.selected), std::move(work.judgedAt), result[index]});
    }
    return result;
}

std::vector<SelectionCache::Mailbox> SelectionCache::mailboxes(const std::vector<std::string>& accountIds) {
    const auto states = current(accountIds, pool_->changePoint());
    std::vector<Mailbox> result;
    for (const auto& accountId : accountIds) {
        result.push_back(states.at(accountId)->mailbox);
    }
    return result;
}

void SelectionCache::keepOnly(const std::vector<MappingRecord>& mappings,
                              const std::vector<std::string>& accountIds) {
    std::vector<std::shared_ptr<const Kept>> kept;
    std::map<std::string, std::shared_ptr<Account>> accounts;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(kept_, [&](const auto& entry) {
            return std::none_of(mappings.begin(), mappings.end(),
                                [&](const MappingRecord& mapping) { return mapping.id == entry.first; });
        });
        std::erase_if(accounts_, [&](const auto& entry) {
            return std::find(accountIds.begin(), accountIds.end(), entry.first) == accountIds.end();
        });
        for (const auto& [id, each] : kept_) {
            kept.push_back(each);
        }
        accounts = accounts_;
    }
    // Records and summaries no kept selection takes are let go after the account was read again
    // or once a share of it changed, when every kept selection that names the account was made
    // from its current state.
    for (const auto& [accountId, holder] : accounts) {
        std::lock_guard filling(holder->filling);
        State* state = holder->state.get();
        if (!state || holder->swept == state->number ||
            (state->previous != 0 && holder->changedSinceSweep <= state->mailbox->size() / 16)) {
            continue;
        }
        std::vector<bool> held(state->mailbox->size(), false);
        bool current = true;
        for (const auto& each : kept) {
            const auto named = std::find(each->accounts.begin(), each->accounts.end(), accountId);
            if (named == each->accounts.end()) {
                continue;
            }
            const auto index = static_cast<std::size_t>(named - each->accounts.begin());
            if (each->numbers[index] != state->number) {
                current = false;
                break;
            }
            const auto& selected = each->selected[index];
            for (std::size_t position = 0; position < selected.size(); ++position) {
                held[position] = held[position] || selected[position];
            }
        }
        if (!current) {
            continue;
        }
        holder->swept = state->number;
        holder->changedSinceSweep = 0;
        std::lock_guard lock(holder->mutex);
        Slots& slots = *state->slots;
        for (std::size_t position = 0; position < held.size(); ++position) {
            if (!held[position]) {
                slots.records[position] = nullptr;
                slots.summaries[position] = nullptr;
                slots.summaryRead[position] = false;
            }
        }
        // Nothing read again will be compared with the earlier reading any more.
        state->earlierMailbox = nullptr;
        state->earlierSlots = nullptr;
    }
}

} // namespace corvane
