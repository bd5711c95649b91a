#include "core/storage/SelectionCache.h"

#include "core/model/MappingRule.h"
#include "core/platform/BoundedWork.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/RecordPersistence.h"
#include "core/storage/StoredMailbox.h"

#include <algorithm>
#include <cstdint>
#include <optional>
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
    const auto found = std::lower_bound(summaries.begin(), summaries.end(), message,
                                        [](const SummaryRecord& summary, const MessageRecord& wanted) {
                                            return summaryBefore(summary, wanted.accountId, wanted.messageId);
                                        });
    return found != summaries.end() && found->accountId == message.accountId &&
                   found->gmailMessageId == message.messageId
               ? &*found
               : nullptr;
}

bool SmartFolderSelection::isDraft(const MessageRecord& message) const {
    return !drafts.empty() && drafts.contains({message.accountId, message.messageId});
}

bool SmartFolderSelection::isScheduled(const MessageRecord& message) const {
    return !scheduled.empty() && scheduled.contains({message.accountId, message.messageId});
}

struct SelectionCache::Account {
    // Held while the account is read, so that asks at once read it once.
    std::mutex reading;
    // Under the cache's mutex: the mailbox, the mailbox tables' count before its read began and
    // which read it was.
    Mailbox mailbox;
    std::uint64_t version = 0;
    std::uint64_t number = 0;
};

// A Smart Folder's selection and what it was made from.
struct SelectionCache::Kept {
    std::string ruleJSON;
    // Made once per rule text: reading a date condition's text is costly.
    std::shared_ptr<const CompiledRule> rule;
    // Per account the rule names: the read of its mailbox, and the selected positions in it.
    std::vector<std::uint64_t> mailboxNumbers;
    std::vector<std::vector<bool>> selected;
    std::uint64_t summaryVersion = 0;
    Selection selection;
};

// One ask's work on what memory did not answer. Its reads run on a few threads at once, each in
// a read transaction of its own and never one inside another, so that no read waits for a
// connection another of them holds.
class SelectionCache::Reading {
public:
    struct Work {
        std::size_t index = 0;
        const MappingRecord* mapping = nullptr;
        std::shared_ptr<const CompiledRule> rule;
        std::vector<std::string> accounts;
        std::shared_ptr<const Kept> kept;
        std::vector<Mailbox> boxes;
        std::vector<std::uint64_t> numbers;
        std::vector<std::vector<bool>> selected;
        bool sameMessages = false;
    };

    Reading(SelectionCache& cache, std::uint64_t mailboxVersion)
        : cache_(cache), mailboxVersion_(mailboxVersion) {}

    // The accounts' mailboxes as of this read's count, each read unless one read at the same
    // count is kept.
    std::map<std::string, std::pair<Mailbox, std::uint64_t>> mailboxes(std::vector<std::string> accountIds) {
        std::sort(accountIds.begin(), accountIds.end());
        accountIds.erase(std::unique(accountIds.begin(), accountIds.end()), accountIds.end());
        std::map<std::string, std::pair<Mailbox, std::uint64_t>> read;
        runBounded<std::pair<Mailbox, std::uint64_t>>(
            accountIds.size(), readingThreads, {},
            [&](std::size_t index, std::stop_token) { return mailbox(accountIds[index]); },
            [&](std::size_t index, std::pair<Mailbox, std::uint64_t>&& mailbox) {
                read.emplace(accountIds[index], std::move(mailbox));
            });
        return read;
    }

    void run(std::vector<Work>& works, std::chrono::system_clock::time_point now,
             std::uint64_t summaryVersion, std::vector<Selection>& result) {
        std::vector<std::string> unread;
        for (const Work& work : works) {
            if (work.boxes.empty()) {
                unread.insert(unread.end(), work.accounts.begin(), work.accounts.end());
            }
        }
        const auto read = mailboxes(std::move(unread));
        for (Work& work : works) {
            if (work.boxes.empty()) {
                for (const auto& accountId : work.accounts) {
                    const auto& [box, number] = read.at(accountId);
                    work.selected.push_back(box->select(*work.rule, now));
                    work.boxes.push_back(box);
                    work.numbers.push_back(number);
                }
            }
            work.sameMessages = work.kept && work.kept->ruleJSON == work.mapping->ruleJSON &&
                                work.kept->mailboxNumbers == work.numbers &&
                                work.kept->selected == work.selected;
            for (std::size_t named = 0; named < work.boxes.size(); ++named) {
                AccountWork& account = accountWork(work.boxes[named]);
                for (std::size_t position = 0; position < work.selected[named].size(); ++position) {
                    if (work.selected[named][position]) {
                        account.summaryWanted[position] = true;
                        account.wantedBy[position] += work.sameMessages ? 0 : 1;
                    }
                }
            }
        }
        readRecords();
        readSummaries();
        // Each selection is made on its own thread: a record that only one selection takes is
        // moved into it, and no other thread touches it; a shared one is only copied.
        runBounded<Selection>(
            works.size(), readingThreads, {},
            [&](std::size_t index, std::stop_token) { return made(works[index]); },
            [&](std::size_t index, Selection&& selection) {
                const Work& work = works[index];
                {
                    std::lock_guard lock(cache_.mutex_);
                    cache_.kept_[work.mapping->id] =
                        std::make_shared<const Kept>(Kept{work.mapping->ruleJSON, work.rule, work.numbers,
                                                          work.selected, summaryVersion, selection});
                }
                result[work.index] = std::move(selection);
            });
    }

private:
    // What the works need of one account: records of the positions some work selects anew (how
    // many select each), summaries of every selected one.
    struct AccountWork {
        Mailbox box;
        std::vector<std::uint16_t> wantedBy;
        std::vector<bool> summaryWanted;
        // Each position's record and summary, where one was read.
        std::vector<MessageRecord*> recordOf;
        std::vector<SummaryRecord> summaries;
        static constexpr std::uint32_t none = UINT32_MAX;
        std::vector<std::uint32_t> summaryAt;
    };

    std::pair<Mailbox, std::uint64_t> mailbox(const std::string& accountId) {
        std::shared_ptr<Account> account;
        {
            std::lock_guard lock(cache_.mutex_);
            auto& entry = cache_.accounts_[accountId];
            if (!entry) {
                entry = std::make_shared<Account>();
            }
            account = entry;
        }
        std::lock_guard reading(account->reading);
        {
            std::lock_guard lock(cache_.mutex_);
            if (account->mailbox && account->version == mailboxVersion_) {
                return {account->mailbox, account->number};
            }
        }
        auto read = std::make_shared<const StoredMailbox>(
            cache_.pool_->read([&](DatabaseConnection& db) { return StoredMailbox::read(db, accountId); }));
        std::lock_guard lock(cache_.mutex_);
        account->mailbox = read;
        account->version = mailboxVersion_;
        account->number = cache_.nextMailboxNumber_++;
        return {account->mailbox, account->number};
    }

    AccountWork& accountWork(const Mailbox& box) {
        auto [entry, added] = accounts_.try_emplace(box.get());
        if (added) {
            entry->second.box = box;
            entry->second.wantedBy.assign(box->size(), 0);
            entry->second.summaryWanted.assign(box->size(), false);
            entry->second.recordOf.assign(box->size(), nullptr);
            entry->second.summaryAt.assign(box->size(), AccountWork::none);
        }
        return entry->second;
    }

    // The records some work selects anew, of all accounts together, in a few parts at once, each
    // part's records kept where it read them.
    void readRecords() {
        std::vector<std::vector<bool>> wanted;
        std::vector<StoredMailbox::Flagged> flagged;
        std::vector<AccountWork*> accounts;
        wanted.reserve(accounts_.size());
        for (auto& [box, account] : accounts_) {
            auto& flags = wanted.emplace_back(account.wantedBy.size());
            for (std::size_t position = 0; position < flags.size(); ++position) {
                flags[position] = account.wantedBy[position] > 0;
            }
            flagged.emplace_back(box, &flags);
            accounts.push_back(&account);
        }
        const auto rows = StoredMailbox::rowsOf(flagged);
        const std::size_t parts = partsFor(rows.size());
        struct Part {
            std::vector<StoredMailbox::Row> rows;
            std::vector<MessageRecord> records;
        };
        inParts<Part>(
            parts,
            [&](std::size_t part) {
                Part read;
                cache_.pool_->read([&](DatabaseConnection& db) {
                    StoredMailbox::readRecords(db, flagged, slice(rows, part, parts),
                                               [&](const StoredMailbox::Row& row, MessageRecord&& record) {
                                                   read.rows.push_back(row);
                                                   read.records.push_back(std::move(record));
                                               });
                });
                return read;
            },
            [&](Part&& read) {
                auto& records = records_.emplace_back(std::move(read.records));
                for (std::size_t index = 0; index < read.rows.size(); ++index) {
                    accounts[read.rows[index].mailbox]->recordOf[read.rows[index].position] = &records[index];
                }
            });
    }

    // The summaries of every selected message: looked up one by one when few, else read in one
    // pass over the table for all accounts; either in a few parts at once.
    void readSummaries() {
        struct Wanted {
            AccountWork* account;
            std::size_t position;
        };
        struct Found {
            AccountWork* account;
            std::size_t position;
            SummaryRecord summary;
        };
        std::vector<Wanted> wanted;
        std::size_t stored = 0;
        for (auto& [box, account] : accounts_) {
            for (std::size_t position = 0; position < box->size(); ++position) {
                if (account.summaryWanted[position]) {
                    wanted.push_back({&account, position});
                }
            }
            stored += box->size();
        }
        if (wanted.empty()) {
            return;
        }
        const RecordStatements& statements = recordStatements<SummaryRecord>();
        const auto place = [](std::vector<Found>&& found) {
            for (auto& each : found) {
                each.account->summaryAt[each.position] =
                    static_cast<std::uint32_t>(each.account->summaries.size());
                each.account->summaries.push_back(std::move(each.summary));
            }
        };
        if (wanted.size() * StoredMailbox::rowsPerLookup < stored) {
            const std::size_t parts = partsFor(wanted.size());
            inParts<std::vector<Found>>(
                parts,
                [&](std::size_t part) {
                    return cache_.pool_->read([&](DatabaseConnection& db) {
                        std::vector<Found> found;
                        for (const Wanted& each : slice(wanted, part, parts)) {
                            const StoredMailbox& box = *each.account->box;
                            db.forEachRow(statements.selectByKey,
                                          {box.accountId(), std::string(box.messageId(each.position))},
                                          [&](const DatabaseRow& row) {
                                              found.push_back(
                                                  {each.account, each.position, SummaryRecord::fromRow(row)});
                                          });
                        }
                        return found;
                    });
                },
                place);
            return;
        }
        const std::int64_t lastRow = cache_.pool_
                                         ->read([](DatabaseConnection& db) {
                                             return db.scalarInteger("SELECT max(rowid) FROM summaries");
                                         })
                                         .value_or(0);
        const std::size_t parts = partsFor(static_cast<std::size_t>(lastRow));
        static const std::string rowsBetween = statements.select + " WHERE rowid BETWEEN ? AND ?";
        inParts<std::vector<Found>>(
            parts,
            [&](std::size_t part) {
                const auto rows = static_cast<std::size_t>(lastRow);
                const auto first = static_cast<std::int64_t>(rows * part / parts + 1);
                const auto last = static_cast<std::int64_t>(rows * (part + 1) / parts);
                return cache_.pool_->read([&](DatabaseConnection& db) {
                    std::vector<Found> found;
                    db.forEachRow(rowsBetween, {first, last}, [&](const DatabaseRow& row) {
                        const std::string_view accountId = row.textView("account_id");
                        for (auto& [box, account] : accounts_) {
                            if (box->accountId() != accountId) {
                                continue;
                            }
                            const auto position = box->positionOf(row.textView("gmail_message_id"));
                            if (position && account.summaryWanted[*position]) {
                                found.push_back({&account, *position, SummaryRecord::fromRow(row)});
                            }
                            return;
                        }
                    });
                    return found;
                });
            },
            place);
    }

    Selection made(Work& work) {
        SmartFolderSelection made;
        std::vector<const SummaryRecord*> summaries;
        // Each taken record with its date beside it, and whether this selection alone takes it.
        struct Taken {
            std::int64_t date;
            MessageRecord* record;
            bool alone;
        };
        std::vector<Taken> order;
        for (std::size_t named = 0; named < work.boxes.size(); ++named) {
            const StoredMailbox& box = *work.boxes[named];
            AccountWork& account = accounts_.at(&box);
            for (std::size_t position = 0; position < box.size(); ++position) {
                if (!work.selected[named][position]) {
                    continue;
                }
                if (account.summaryAt[position] != AccountWork::none) {
                    summaries.push_back(&account.summaries[account.summaryAt[position]]);
                }
                if (box.isDraft(position)) {
                    made.drafts.emplace(box.accountId(), box.messageId(position));
                }
                if (box.isScheduled(position)) {
                    made.scheduled.emplace(box.accountId(), box.messageId(position));
                }
                if (!work.sameMessages && account.recordOf[position]) {
                    MessageRecord* record = account.recordOf[position];
                    order.push_back(
                        {record->internalDate.value_or(INT64_MIN), record, account.wantedBy[position] == 1});
                }
            }
        }
        const Selection kept = work.kept ? work.kept->selection : nullptr;
        if (work.sameMessages) {
            made.messages = kept->messages;
        } else {
            // Sorted as pointers and dates first, so every record is moved or copied once, into its place:
            // moved when this selection alone takes it.
            std::sort(order.begin(), order.end(), [](const Taken& a, const Taken& b) {
                return a.date != b.date ? a.date > b.date : MessageRepository::isNewer(*a.record, *b.record);
            });
            std::vector<MessageRecord> messages;
            messages.reserve(order.size());
            for (const Taken& taken : order) {
                messages.push_back(taken.alone ? std::move(*taken.record) : *taken.record);
            }
            made.messages = kept && kept->messages.records() == messages ? kept->messages
                                                                         : MessageList(std::move(messages));
        }
        std::sort(summaries.begin(), summaries.end(), [](const SummaryRecord* a, const SummaryRecord* b) {
            return summaryBefore(*a, b->accountId, b->gmailMessageId);
        });
        made.summaries.reserve(summaries.size());
        for (const SummaryRecord* summary : summaries) {
            made.summaries.push_back(*summary);
        }
        if (kept && *kept == made) {
            return kept;
        }
        return std::make_shared<const SmartFolderSelection>(std::move(made));
    }

    SelectionCache& cache_;
    std::uint64_t mailboxVersion_;
    std::map<const StoredMailbox*, AccountWork> accounts_;
    std::vector<std::vector<MessageRecord>> records_;
};

SelectionCache::SelectionCache(std::shared_ptr<DatabasePool> pool) : pool_(std::move(pool)) {}

SelectionCache::~SelectionCache() = default;

std::vector<SelectionCache::Selection> SelectionCache::selections(const std::vector<MappingRecord>& mappings,
                                                                  std::chrono::system_clock::time_point now) {
    // Counted before any read begins: a write that ends meanwhile makes what is read stale.
    const std::uint64_t mailboxVersion = pool_->changeCount(mailboxTables);
    const std::uint64_t summaryVersion = pool_->changeCount(summaryTable);
    std::vector<Selection> result(mappings.size());
    std::vector<Reading::Work> pending;
    for (std::size_t index = 0; index < mappings.size(); ++index) {
        Reading::Work work;
        work.index = index;
        work.mapping = &mappings[index];
        {
            std::lock_guard lock(mutex_);
            if (const auto found = kept_.find(mappings[index].id); found != kept_.end()) {
                work.kept = found->second;
            }
        }
        work.rule = work.kept && work.kept->ruleJSON == mappings[index].ruleJSON
                        ? work.kept->rule
                        : std::make_shared<const CompiledRule>(MappingRule::tokens(mappings[index].ruleJSON));
        work.accounts = MappingRule::accountIds(work.rule->tokens());
        {
            std::lock_guard lock(mutex_);
            for (const auto& accountId : work.accounts) {
                const auto account = accounts_.find(accountId);
                if (account == accounts_.end() || !account->second->mailbox ||
                    account->second->version != mailboxVersion) {
                    break;
                }
                work.boxes.push_back(account->second->mailbox);
                work.numbers.push_back(account->second->number);
            }
        }
        if (work.boxes.size() != work.accounts.size()) {
            // Read again with the mailboxes that are not kept.
            work.boxes.clear();
            work.numbers.clear();
            pending.push_back(std::move(work));
            continue;
        }
        const bool sameMailboxes = work.kept && work.kept->ruleJSON == mappings[index].ruleJSON &&
                                   work.kept->mailboxNumbers == work.numbers;
        if (sameMailboxes && !work.rule->hasTimeRange()) {
            work.selected = work.kept->selected;
        } else {
            for (const auto& box : work.boxes) {
                work.selected.push_back(box->select(*work.rule, now));
            }
        }
        if (sameMailboxes && work.selected == work.kept->selected &&
            work.kept->summaryVersion == summaryVersion) {
            result[index] = work.kept->selection;
            continue;
        }
        pending.push_back(std::move(work));
    }
    if (!pending.empty()) {
        Reading(*this, mailboxVersion).run(pending, now, summaryVersion, result);
    }
    return result;
}

std::vector<SelectionCache::Mailbox> SelectionCache::mailboxes(const std::vector<std::string>& accountIds) {
    const auto read = Reading(*this, pool_->changeCount(mailboxTables)).mailboxes(accountIds);
    std::vector<Mailbox> result;
    for (const auto& accountId : accountIds) {
        result.push_back(read.at(accountId).first);
    }
    return result;
}

void SelectionCache::keepOnly(const std::vector<MappingRecord>& mappings,
                              const std::vector<std::string>& accountIds) {
    std::lock_guard lock(mutex_);
    std::erase_if(kept_, [&](const auto& entry) {
        return std::none_of(mappings.begin(), mappings.end(),
                            [&](const MappingRecord& mapping) { return mapping.id == entry.first; });
    });
    std::erase_if(accounts_, [&](const auto& entry) {
        return std::find(accountIds.begin(), accountIds.end(), entry.first) == accountIds.end();
    });
}

} // namespace corvane
