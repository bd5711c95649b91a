#include "app/state/SnapshotReads.h"

#include "app/state/Accounts.h"
#include "app/state/CoroutineFailure.h"
#include "app/state/Downloads.h"
#include "app/state/ErrorText.h"
#include "app/state/MailLists.h"
#include "app/state/Notifications.h"
#include "app/state/OutputFolders.h"
#include "app/state/SmartFolders.h"
#include "app/state/StorageState.h"
#include "app/state/Summaries.h"
#include "app/state/SummarizationController.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/LabelRepository.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <utility>

namespace corvane {

SnapshotReads::SnapshotReads(Owners owners, Links links, WorkerPool& workers, Clock& clock)
    : owners_(owners), links_(std::move(links)), workers_(workers), clock_(clock) {
    // Before anyone else hears of a new database.
    connect(&owners_.storage, &StorageState::databaseChanged, this, &SnapshotReads::followDatabase);
}

SnapshotReads::~SnapshotReads() {
    answerWaiters();
}

void SnapshotReads::answerWaiters() {
    for (const auto& waiter : std::exchange(snapshotWaiters_, {})) {
        waiter->addResult(RefreshResult{});
        waiter->finish();
    }
}

void SnapshotReads::followDatabase() {
    const auto& selections = owners_.storage.selections();
    if (snapshotCache_ ? snapshotCache_->selections() == selections : !selections) {
        return;
    }
    snapshotCache_ = selections ? std::make_shared<SnapshotCache>(selections) : nullptr;
    publishedSnapshotCount_.reset();
    publishedAccountsCount_.reset();
}

QCoro::Task<RefreshResult> SnapshotReads::refreshSnapshot() {
    auto promise = std::make_shared<QPromise<RefreshResult>>();
    QFuture<RefreshResult> future = promise->future();
    promise->start();
    snapshotWaiters_.push_back(promise);
    if (!snapshotReading_) {
        readSnapshots(this);
    }
    co_return co_await future;
}

// One read serves every caller who asked before it began; everyone who asks while it runs shares
// exactly one more. The read itself runs on a worker over what the GUI thread handed it; its
// result is applied here after the await, so no worker ever waits for this thread.
QCoro::Task<> SnapshotReads::readSnapshots(QPointer<SnapshotReads> self) {
    self->snapshotReading_ = true;
    while (self && !self->snapshotWaiters_.empty()) {
        auto waiters = std::move(self->snapshotWaiters_);
        self->snapshotWaiters_.clear();
        RefreshResult result;
        if (self->owners_.storage.database()) {
            auto database = self->owners_.storage.database();
            auto cache = self->snapshotCache_;
            auto paths = self->owners_.storage.storagePaths();
            const std::int64_t token = ++self->accountsReadsStarted_;
            auto fallible = [&]() -> QCoro::Task<> {
                // Preset changes are published before they are stored: the read waits for the
                // writes asked for so far, and while a later one is still to be stored the
                // published presets stay.
                if (auto* summarization = self->links_.summarization()) {
                    auto storing = summarization->presets().presetsStored();
                    co_await std::move(storing);
                }
                if (self) {
                    const auto presetChanges = [&] {
                        return self->links_.summarization()
                                   ? self->links_.summarization()->presets().presetChanges()
                                   : 0;
                    };
                    const std::uint64_t changesBefore = presetChanges();
                    struct Read {
                        std::uint64_t snapshotCount;
                        std::uint64_t accountsCount;
                        AppSnapshot snapshot;
                    };
                    auto reading = self->workers_.run([database, cache, paths] {
                        const auto& pool = database->dbPool();
                        const std::uint64_t snapshotCount =
                            pool->changeCount(AppSnapshot::tablesBesideAccounts);
                        const std::uint64_t accountsCount = pool->changeCount("accounts");
                        return Read{snapshotCount, accountsCount,
                                    AppSnapshot::load(*database, paths, *cache)};
                    });
                    Read read = co_await std::move(reading);
                    if (self) {
                        if (presetChanges() != changesBefore) {
                            read.snapshot.summarizePresets = self->owners_.summaries.summarizePresets();
                        }
                        self->apply(std::move(read.snapshot), token);
                        self->publishedSnapshotCount_ = read.snapshotCount;
                        if (self->accountsReadApplied_ == token) {
                            self->publishedAccountsCount_ = read.accountsCount;
                        }
                    }
                }
            };
            result.error = co_await failureOf(fallible);
        }
        for (const auto& waiter : waiters) {
            waiter->addResult(result);
            waiter->finish();
        }
    }
    if (self) {
        self->snapshotReading_ = false;
    }
}

void SnapshotReads::apply(AppSnapshot snapshot, std::int64_t readToken) {
    if (readToken >= accountsReadApplied_) {
        accountsReadApplied_ = readToken;
        owners_.accounts.setAccounts(std::move(snapshot.accounts));
        owners_.accounts.setLabelsByAccount(std::move(snapshot.labelsByAccount));
        sync().reconcileAccounts(owners_.accounts.accounts());
    }
    owners_.outputFolders.setOutputFolderKeys(std::move(snapshot.outputFolderKeys));
    owners_.smartFolders.setMappings(std::move(snapshot.mappings));
    owners_.mailLists.publish(snapshot);
    owners_.downloads.setDownloadedBytesByMapping(std::move(snapshot.downloadedBytesByMapping));
    owners_.summaries.setMissingSummariesByMapping(std::move(snapshot.missingSummariesByMapping));
    owners_.summaries.publishSummariesByMapping(std::move(snapshot.summariesByMapping));
    owners_.summaries.setSummarizePresets(std::move(snapshot.summarizePresets));
    owners_.downloads.setDownloadedBytes(snapshot.downloadedBytes);
    owners_.downloads.setHasDownloadHistory(snapshot.hasDownloadHistory);
}

QCoro::Task<> SnapshotReads::reload() {
    QPointer<SnapshotReads> self(this);
    const RefreshResult result = co_await refreshSnapshot();
    if (self && result.failed()) {
        owners_.notifications.postReport(std::string(storageReportTitle), errorDescription(result.error),
                                         NotificationSubject::app(), std::nullopt,
                                         std::string(storageReportKey));
    }
}

void SnapshotReads::requestReload() {
    reload();
}

void SnapshotReads::reloadForProgress() {
    const TimePoint now = clock_.now();
    if (now - lastProgressReload_ < std::chrono::seconds(1)) {
        return;
    }
    lastProgressReload_ = now;
    refreshSnapshot();
}

QCoro::Task<> SnapshotReads::reloadAccounts() {
    if (!owners_.storage.database()) {
        co_return;
    }
    QPointer<SnapshotReads> self(this);
    const std::int64_t token = ++accountsReadsStarted_;
    struct Read {
        std::uint64_t count = 0;
        std::vector<AccountRecord> accounts;
        ById<std::vector<LabelRecord>> labels;
    };
    std::optional<Read> read;
    try {
        auto readAccounts = [pool = owners_.storage.database()->dbPool()] {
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
        co_return;
    }
    if (!self || token < accountsReadApplied_) {
        co_return;
    }
    accountsReadApplied_ = token;
    publishedAccountsCount_ = read->count;
    owners_.accounts.setAccounts(std::move(read->accounts));
    owners_.accounts.setLabelsByAccount(std::move(read->labels));
    sync().reconcileAccounts(owners_.accounts.accounts());
}

QCoro::Task<SnapshotReads::StoredChanges> SnapshotReads::storedChangesSincePublished() {
    StoredChanges changes;
    if (!owners_.storage.database()) {
        co_return changes;
    }
    const auto snapshotCount = publishedSnapshotCount_;
    const auto accountsCount = publishedAccountsCount_;
    try {
        auto counting = [pool = owners_.storage.database()->dbPool()] {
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

void SnapshotReads::insertConnectedAccount(const AccountRecord& account,
                                           const std::vector<LabelRecord>& labels) {
    auto accounts = owners_.accounts.accounts();
    std::erase_if(accounts, [&](const AccountRecord& listed) { return listed.id == account.id; });
    accounts.push_back(account);
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const AccountRecord& a, const AccountRecord& b) { return a.email < b.email; });
    auto labelsByAccount = owners_.accounts.labelsByAccount();
    labelsByAccount[account.id] = LabelRepository::sortedForDisplay(labels);

    accountsReadApplied_ = ++accountsReadsStarted_;
    publishedAccountsCount_.reset();
    owners_.accounts.setAccounts(std::move(accounts));
    owners_.accounts.setLabelsByAccount(std::move(labelsByAccount));
    sync().reconcileAccounts(owners_.accounts.accounts());
}

} // namespace corvane
