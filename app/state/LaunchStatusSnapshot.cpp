/*
 * Reads the stored state on a worker and publishes it to its owners on the GUI thread. Callers
 * queue a promise in refreshSnapshot, readSnapshots serves them in rounds, and apply hands out the
 * parts. reloadAccounts reads accounts and labels alone. Both kinds of read draw tokens from one
 * counter, so an older accounts result never replaces a newer one. The change counts kept at each
 * publish let storedChangesSincePublished tell whether the database has moved on.
 */
#include "app/state/CoroutineFailure.h"
#include "app/state/ErrorText.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SummarizationController.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/LabelRepository.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

namespace corvane {

QCoro::Task<RefreshResult> LaunchStatus::refreshSnapshot() {
    auto promise = std::make_shared<QPromise<RefreshResult>>();
    QFuture<RefreshResult> future = promise->future();
    promise->start();
    // Queued before the reader starts: readSnapshots runs at once up to its first suspension, and
    // with an empty list it would end without serving this caller.
    snapshotWaiters_.push_back(promise);
    if (!snapshotReading_) {
        readSnapshots(this);
    }
    co_return co_await future;
}

// One read serves every caller who asked before it began; everyone who asks while it runs shares
// exactly one more. The read itself runs on a worker over what the GUI thread handed it; its
// result is applied here after the await, so no worker ever waits for this thread.
QCoro::Task<> LaunchStatus::readSnapshots(QPointer<LaunchStatus> self) {
    self->snapshotReading_ = true;
    while (self && !self->snapshotWaiters_.empty()) {
        // Taking the list closes this round. If A asks and the read begins, then B and C ask while
        // it runs, both land in the emptied member and the next pass serves them with one read.
        auto waiters = std::move(self->snapshotWaiters_);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly.
        self->snapshotWaiters_.clear();
        RefreshResult result;
        // Without a database nothing is read, and the waiters get a result with no error set.
        if (self->storage_.database()) {
            auto database = self->storage_.database();
            auto cache = self->snapshotCache_;
            auto paths = self->storage_.storagePaths();
            // Drawn before any await, so the token tells when the read was asked for, not when it
            // ended. If this read holds 5 and a reloadAccounts holding 6 is applied first, apply
            // finds 5 below 6 and leaves accounts and labels alone.
            const std::int64_t token = ++self->accountsReadsStarted_;
            auto fallible = [&]() -> QCoro::Task<> {
                // Preset changes are published before they are stored: the read waits for the
                // writes asked for so far, and while a later one is still to be stored the
                // published presets stay.
                if (self->summarization_) {
                    auto storing = self->summarization_->presetsStored();
                    co_await std::move(storing);
                }
                if (self) {
                    const auto presetChanges = [&] {
                        return self->summarization_ ? self->summarization_->presetChanges() : 0;
                    };
                    // Taken after the wait for the stores and compared after the read: a
                    // difference means presets were published meanwhile, which the rows just read
                    // may lack.
                    const std::uint64_t changesBefore = presetChanges();
                    struct Read {
                        std::uint64_t snapshotCount;
                        std::uint64_t accountsCount;
                        AppSnapshot snapshot;
                    };
                    auto reading = self->workers_.run([database, cache, paths] {
                        const auto& pool = database->dbPool();
                        // Counted before the load. A write that lands in between leaves the kept
                        // count too low, which costs one more read; counting afterwards could hide
                        // that write.
                        const std::uint64_t snapshotCount =
                            pool->changeCount(AppSnapshot::tablesBesideAccounts);
                        const std::uint64_t accountsCount = pool->changeCount("accounts");
                        return Read{snapshotCount, accountsCount,
                                    AppSnapshot::load(*database, paths, *cache)};
                    });
                    Read read = co_await std::move(reading);
                    if (self) {
                        if (presetChanges() != changesBefore) {
                            read.snapshot.summarizePresets = self->summaries_.summarizePresets();
                        }
                        self->apply(std::move(read.snapshot), token);
                        self->publishedSnapshotCount_ = read.snapshotCount;
                        // The accounts count must belong to the accounts on show. When a newer
                        // reloadAccounts won, its own count stays.
                        if (self->accountsReadApplied_ == token) {
                            self->publishedAccountsCount_ = read.accountsCount;
                        }
                    }
                }
            };
            // An error is handed to each waiter of the round instead of ending the loop, so later
            // rounds still run.
            result.error = co_await failureOf(fallible);
        }
        // The list is local, so these callers are answered even if the object was destroyed during
        // the read.
        for (const auto& waiter : waiters) {
            waiter->addResult(result);
            waiter->finish();
        }
    }
    if (self) {
        // Nothing suspends between the last check of the list and this line, so on the GUI thread
        // no caller can queue in between and be left waiting.
        self->snapshotReading_ = false;
    }
}

// Moves the value into a pool task and destroys it there, so that freeing a large one does not
// hold up the calling thread.
template <class Value> void LaunchStatus::freeOnWorker(Value value) {
    workers_.pool().start([value = std::move(value)]() mutable { const Value freed = std::move(value); });
}

void LaunchStatus::apply(AppSnapshot snapshot, std::int64_t readToken) {
    // Only accounts and labels are guarded by the token, since reloadAccounts publishes nothing
    // else. The remaining parts come from snapshot reads alone, which run one after another.
    if (readToken >= accountsReadApplied_) {
        accountsReadApplied_ = readToken;
        accounts_.setAccounts(std::move(snapshot.accounts));
        accounts_.setLabelsByAccount(std::move(snapshot.labelsByAccount));
        sync().reconcileAccounts(accounts_.accounts());
    }
    outputFolders_.setOutputFolderKeys(std::move(snapshot.outputFolderKeys));
    smartFolders_.setMappings(std::move(snapshot.mappings));
    setMessageCountsByLabel(std::move(snapshot.messageCountsByLabel));
    setMessageCountsByMapping(std::move(snapshot.messageCountsByMapping));
    downloads_.setDownloadedBytesByMapping(std::move(snapshot.downloadedBytesByMapping));
    publishIfReplaced(messagesByMapping_, std::move(snapshot.messagesByMapping),
                      &LaunchStatus::messagesByMappingChanged);
    publishIfReplaced(conversationsByMapping_, std::move(snapshot.conversationsByMapping),
                      &LaunchStatus::conversationsByMappingChanged);
    summaries_.setMissingSummariesByMapping(std::move(snapshot.missingSummariesByMapping));
    summaries_.publishSummariesByMapping(std::move(snapshot.summariesByMapping));
    summaries_.setSummarizePresets(std::move(snapshot.summarizePresets));
    downloads_.setDownloadedBytes(snapshot.downloadedBytes);
    downloads_.setHasDownloadHistory(snapshot.hasDownloadHistory);
}

// Reports a failure under the storage key, the same key that a successful start-up dismisses.
QCoro::Task<> LaunchStatus::reload() {
    QPointer<LaunchStatus> self(this);
    const RefreshResult result = co_await refreshSnapshot();
    if (self && result.failed()) {
        notifications_.postReport(std::string(storageReportTitle), errorDescription(result.error),
                                  NotificationSubject::app(), std::nullopt, std::string(storageReportKey));
    }
}

void LaunchStatus::requestReload() {
    reload();
}

void LaunchStatus::reloadForProgress() {
    const TimePoint now = clock().now();
    // A call within a second of the last accepted one is dropped, not postponed: after one at 10.0
    // s, 10.6 s is ignored and 11.0 s reads again. Progress that ends inside that second needs
    // another reload to show.
    if (now - lastProgressReload_ < std::chrono::seconds(1)) {
        return;
    }
    lastProgressReload_ = now;
    refreshSnapshot();
}

QCoro::Task<> LaunchStatus::reloadAccounts() {
    if (!storage_.database()) {
        co_return;
    }
    QPointer<LaunchStatus> self(this);
    const std::int64_t token = ++accountsReadsStarted_;
    struct Read {
        std::uint64_t count = 0;
        std::vector<AccountRecord> accounts;
        ById<std::vector<LabelRecord>> labels;
    };
    std::optional<Read> read;
    try {
        auto readAccounts = [pool = storage_.database()->dbPool()] {
            Read result;
            result.count = pool->changeCount("accounts");
            result.accounts = AccountRepository(pool).fetchAll();
            for (const auto& account : result.accounts) {
                result.labels[account.id] =
                    LabelRepository::sortedForDisplay(LabelRepository(pool).fetchAll(account.id));
            }
            return result;
        };
        read = co_await workers_.run(std::move(readAccounts));
    } catch (const std::exception&) {
        // The published accounts stay as they were, and no report is posted.
        co_return;
    }
    // Equal or higher passes. Token 7 is dropped once the read with token 8 has been applied.
    if (!self || token < accountsReadApplied_) {
        co_return;
    }
    accountsReadApplied_ = token;
    publishedAccountsCount_ = read->count;
    accounts_.setAccounts(std::move(read->accounts));
    accounts_.setLabelsByAccount(std::move(read->labels));
    sync().reconcileAccounts(accounts_.accounts());
}

QCoro::Task<LaunchStatus::StoredChanges> LaunchStatus::storedChangesSincePublished() {
    StoredChanges changes;
    if (!storage_.database()) {
        co_return changes;
    }
    // Copied before the await, so the comparison uses the counts as of the call. A publish during
    // the wait can then cause a needless read but not hide a change.
    const auto snapshotCount = publishedSnapshotCount_;
    const auto accountsCount = publishedAccountsCount_;
    try {
        auto counting = [pool = storage_.database()->dbPool()] {
            return std::pair(pool->changeCount(AppSnapshot::tablesBesideAccounts),
                             pool->changeCount("accounts"));
        };
        const auto [snapshotNow, accountsNow] = co_await workers_.run(std::move(counting));
        changes.snapshot = snapshotCount != snapshotNow;
        changes.accounts = accountsCount != accountsNow;
    } catch (const std::exception&) {
        // Unknown: both changed, so the reads that follow meet and report the error.
    }
    co_return changes;
}

} // namespace corvane
