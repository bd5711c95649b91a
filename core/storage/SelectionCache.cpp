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

// One account's stored mail as of one change point.
struct SelectionCache::State {
    Mailbox mailbox;
    std::uint64_t point = 0;
    // A new number whenever what a selection takes from the account may have changed.
    std::uint64_t number = 0;
    // The state this one was brought up from (0: read afresh): where each of its positions went
    // (empty: each to the same one) and, by position here, the messages whose facts, record or
    // summary changed since.
    std::uint64_t previous = 0;
    std::vector<std::uint32_t> positionOfPrevious;
    std::vector<bool> changedSincePrevious;
    // By position, under the account's mutex: the records and summaries read so far, none where
    // not read (a read summary may be none: the message has no summary).
    std::vector<SharedMessage> records;
    std::vector<SharedSummary> summaries;
    std::vector<bool> summaryRead;

    void size(std::size_t positions) {
        records.assign(positions, nullptr);
        summaries.assign(positions, nullptr);
        summaryRead.assign(positions, false);
    }
};

struct SelectionCache::Account {
    // Held while the state is brought up to date, and while its records and summaries are
    // looked at or filled in.
    std::mutex mutex;
    // Held while what selections take of the account is found missing and read, so that asks at
    // once read each record once.
    std::mutex filling;
    std::shared_ptr<State> state;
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
    std::shared_ptr<const Kept> kept;
    // The kept selection still holds.
    bool same = false;
};

namespace {

// Whether the positions a kept selection took in the state a change brought `state` up from are
// the ones selected now, with none of them changed.
bool carriedOver(const std::vector<bool>& earlier, const std::vector<std::uint32_t>& positionOf,
                 const std::vector<bool>& changed, const std::vector<bool>& selected) {
    std::size_t carried = 0;
    for (std::size_t position = 0; position < earlier.size(); ++position) {
        if (!earlier[position]) {
            continue;
        }
        const std::uint32_t now =
            positionOf.empty() ? static_cast<std::uint32_t>(position) : positionOf[position];
        if (now == StoredMailbox::Patched::gone || !selected[now] || changed[now]) {
            return false;
        }
        ++carried;
    }
    return carried == static_cast<std::size_t>(std::count(selected.begin(), selected.end(), true));
}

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
    std::lock_guard lock(holder->mutex);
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
    if (!earlier || changed.whole || changed.mailbox.size() > earlier->mailbox->patchLimit()) {
        state->mailbox = std::make_shared<const StoredMailbox>(
            pool_->read([&](DatabaseConnection& db) { return StoredMailbox::read(db, accountId); }));
        state->size(state->mailbox->size());
        holder->state = state;
        return state;
    }
    state->previous = earlier->number;
    if (changed.mailbox.empty()) {
        state->mailbox = earlier->mailbox;
    } else {
        auto patched = pool_->read(
            [&](DatabaseConnection& db) { return earlier->mailbox->patched(db, changed.mailbox); });
        state->mailbox = std::make_shared<const StoredMailbox>(std::move(patched.mailbox));
        state->positionOfPrevious = std::move(patched.positionOf);
    }
    const StoredMailbox& mailbox = *state->mailbox;
    state->size(mailbox.size());
    state->changedSincePrevious.assign(mailbox.size(), false);
    for (std::size_t position = 0; position < earlier->records.size(); ++position) {
        const std::uint32_t now = state->positionOfPrevious.empty() ? static_cast<std::uint32_t>(position)
                                                                    : state->positionOfPrevious[position];
        if (now != StoredMailbox::Patched::gone) {
            state->records[now] = earlier->records[position];
            state->summaries[now] = earlier->summaries[position];
            state->summaryRead[now] = earlier->summaryRead[position];
        }
    }
    const auto forget = [&](const StoredChanges::Ids& ids, bool record, bool summary) {
        for (const auto& id : ids) {
            if (const auto position = mailbox.positionOf(id)) {
                state->changedSincePrevious[*position] = true;
                if (record) {
                    state->records[*position] = nullptr;
                }
                if (summary) {
                    state->summaries[*position] = nullptr;
                    state->summaryRead[*position] = false;
                }
            }
        }
    };
    forget(changed.mailbox, true, false);
    forget(changed.records, true, false);
    forget(changed.summaries, false, true);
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

// What the works that make a selection anew take of one account's state, taken from it while
// its mutex is held, or read: every selected message's record and summary, by position. A
// selection is made from these, not from the state, whose slots a sweep may empty meanwhile.
struct SelectionCache::Taken {
    std::shared_ptr<Account> holder;
    std::shared_ptr<State> state;
    std::vector<bool> wanted;
    std::vector<SharedMessage> records;
    std::vector<SharedSummary> summaries;
};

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
                each.wanted.assign(state->mailbox->size(), false);
            }
            const auto& selected = work.selected[named];
            for (std::size_t position = 0; position < selected.size(); ++position) {
                each.wanted[position] = each.wanted[position] || selected[position];
            }
        }
    }
    // Each account's filling held, in the order of account ids, so asks at once never wait on
    // each other in a circle.
    std::map<std::string_view, Account*> holders;
    for (const auto& [key, each] : taken) {
        holders.emplace(each.state->mailbox->accountId(), each.holder.get());
    }
    std::vector<std::unique_lock<std::mutex>> filling;
    for (const auto& [accountId, holder] : holders) {
        filling.emplace_back(holder->filling);
    }
    std::vector<Taken*> accounts;
    std::vector<std::vector<bool>> missing;
    std::vector<StoredMailbox::Flagged> flagged;
    struct WantedSummary {
        Taken* taken;
        std::uint32_t position;
    };
    std::vector<WantedSummary> wantedSummaries;
    std::size_t stored = 0;
    for (auto& [key, each] : taken) {
        const State& state = *each.state;
        const std::size_t size = state.mailbox->size();
        each.records.assign(size, nullptr);
        each.summaries.assign(size, nullptr);
        auto& unread = missing.emplace_back(size, false);
        std::lock_guard lock(each.holder->mutex);
        for (std::size_t position = 0; position < size; ++position) {
            if (!each.wanted[position]) {
                continue;
            }
            each.records[position] = state.records[position];
            unread[position] = !state.records[position];
            if (state.summaryRead[position]) {
                each.summaries[position] = state.summaries[position];
            } else {
                wantedSummaries.push_back({&each, static_cast<std::uint32_t>(position)});
            }
        }
        accounts.push_back(&each);
        stored += size;
    }
    for (std::size_t index = 0; index < accounts.size(); ++index) {
        flagged.emplace_back(accounts[index]->state->mailbox.get(), &missing[index]);
    }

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
                each.records[position] = read.records[index];
                std::lock_guard lock(each.holder->mutex);
                each.state->records[position] = std::move(read.records[index]);
            }
        });

    // Summaries: looked up one by one when few, else read in one pass over the table.
    if (wantedSummaries.empty()) {
        return taken;
    }
    struct Found {
        Taken* taken;
        std::uint32_t position;
        SharedSummary summary;
    };
    const auto place = [](std::vector<Found>&& found) {
        for (auto& each : found) {
            each.taken->summaries[each.position] = each.summary;
            std::lock_guard lock(each.taken->holder->mutex);
            each.taken->state->summaries[each.position] = std::move(each.summary);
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
                        db.forEachRow(statements.selectByKey,
                                      {box.accountId(), std::string(box.messageId(each.position))},
                                      [&](const DatabaseRow& row) {
                                          found.push_back({each.taken, each.position,
                                                           std::make_shared<const SummaryRecord>(
                                                               SummaryRecord::fromRow(row))});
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
            flags.resize(each.taken->wanted.size(), false);
            flags[each.position] = true;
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
                            if (position && flags[*position]) {
                                found.push_back(
                                    {each, static_cast<std::uint32_t>(*position),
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
        each.taken->state->summaryRead[each.position] = true;
    }
    return taken;
}

SelectionCache::Selection SelectionCache::made(const Work& work, const std::map<const State*, Taken>& taken) {
    SmartFolderSelection made;
    struct Dated {
        std::int64_t date;
        SharedMessage message;
    };
    std::vector<Dated> order;
    // Accounts by id, so the summaries come out by account id then message id.
    std::vector<std::size_t> byId(work.accounts.size());
    for (std::size_t index = 0; index < byId.size(); ++index) {
        byId[index] = index;
    }
    std::sort(byId.begin(), byId.end(),
              [&](std::size_t a, std::size_t b) { return work.accounts[a] < work.accounts[b]; });
    for (const std::size_t named : byId) {
        const Taken& from = taken.at(work.states[named].get());
        const StoredMailbox& box = *from.state->mailbox;
        const auto& selected = work.selected[named];
        for (std::size_t position = 0; position < selected.size(); ++position) {
            const SharedMessage& record = from.records[position];
            // None: the message went after the mailbox was read.
            if (!selected[position] || !record) {
                continue;
            }
            order.push_back({record->internalDate.value_or(INT64_MIN), record});
            if (from.summaries[position]) {
                made.summaries.push_back(from.summaries[position]);
            }
            if (box.isDraft(position)) {
                made.drafts.emplace(box.accountId(), box.messageId(position));
            }
            if (box.isScheduled(position)) {
                made.scheduled.emplace(box.accountId(), box.messageId(position));
            }
        }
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

    // What each rule selects now, and whether its kept selection still holds.
    runBounded<bool>(
        works.size(), readingThreads, {},
        [&](std::size_t index, std::stop_token) {
            Work& work = works[index];
            const Kept* kept = work.kept.get();
            work.same = kept != nullptr;
            for (std::size_t named = 0; named < work.accounts.size(); ++named) {
                const auto& state = states.at(work.accounts[named]);
                work.states.push_back(state);
                const bool sameState = kept && kept->numbers[named] == state->number;
                work.selected.push_back(sameState && !work.rule->hasTimeRange()
                                            ? kept->selected[named]
                                            : state->mailbox->select(*work.rule, now));
                const auto& selected = work.selected.back();
                work.same = work.same &&
                            (sameState ? selected == kept->selected[named]
                                       : kept->numbers[named] == state->previous &&
                                             carriedOver(kept->selected[named], state->positionOfPrevious,
                                                         state->changedSincePrevious, selected));
            }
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
        kept_[work.mapping->id] =
            std::make_shared<const Kept>(Kept{work.mapping->ruleJSON, work.rule, work.accounts,
                                              std::move(numbers), std::move(work.selected), result[index]});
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
    // Records and summaries no kept selection takes are let go, once every kept selection that
    // names the account was made from its current state.
    for (const auto& [accountId, holder] : accounts) {
        std::lock_guard lock(holder->mutex);
        State* state = holder->state.get();
        if (!state) {
            continue;
        }
        std::vector<bool> held(state->records.size(), false);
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
            for (std::size_t position = 0; position < held.size(); ++position) {
                held[position] = held[position] || each->selected[index][position];
            }
        }
        if (!current) {
            continue;
        }
        for (std::size_t position = 0; position < held.size(); ++position) {
            if (!held[position]) {
                state->records[position] = nullptr;
                state->summaries[position] = nullptr;
                state->summaryRead[position] = false;
            }
        }
    }
}

} // namespace corvane
