/*
 * Runs the start-up sequence as coroutines. A worker opens the database, undoes interrupted
 * evictions and reads the marks of unfinished account removals; the results are then published,
 * the first snapshot is read and the storage phase becomes ready. After that comes the launch
 * work: pending removals first, then labels, then folder trees and interrupted full syncs, and
 * last the sync controller's start. The object can be destroyed while a coroutine waits, so
 * members are touched after a wait only once a QPointer has shown that it still exists.
 */
#include "app/state/LaunchWork.h"

#include "app/state/Accounts.h"
#include "app/state/CommandLineToolInstaller.h"
#include "app/state/CoroutineFailure.h"
#include "app/state/ErrorText.h"
#include "app/state/Notifications.h"
#include "app/state/SignIn.h"
#include "app/state/SmartFolders.h"
#include "app/state/SnapshotReads.h"
#include "app/state/StartTask.h"
#include "app/state/StateActions.h"
#include "app/state/StorageOpening.h"
#include "app/state/StorageState.h"
#include "app/state/SummarizationController.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "core/notify/AppLog.h"
#include "core/storage/MappingRepository.h"

#include <QPointer>

#include <utility>

namespace corvane {

LaunchWork::LaunchWork(Owners owners, Links links, WorkerPool& workers, const Environment& variables)
    : owners_(owners), links_(std::move(links)), workers_(workers), variables_(variables) {}

LaunchWork::~LaunchWork() = default;

QCoro::Task<> LaunchWork::start() {
    // The task is created once and never reset, so later callers wait on the same task even after
    // its run has ended; a retry has to call prepare() itself.
    if (!startTask_) {
        startTask_ = std::make_unique<StartTask>();
        // The pointer is a parameter rather than a capture: parameters are kept in the coroutine
        // frame, while captures would vanish with the temporary lambda at the end of this
        // statement.
        [](QPointer<LaunchWork> self) -> QCoro::Task<> {
            co_await self->prepare();
            if (self) {
                self->startTask_->finish();
            }
        }(this);
    }
    co_await startTask_->wait();
}

QCoro::Task<> LaunchWork::prepare() {
    QPointer<LaunchWork> self(this);
    StorageState& storage = owners_.storage;
    if (storage.storagePhase().isFailed()) {
        storage.setStoragePhase(StoragePhase::preparing());
    }
    // The reference captures hold because the lambda is a local of prepare() and is awaited below,
    // so what it refers to outlives its run.
    auto fallible = [&]() -> QCoro::Task<> {
        struct Opened {
            OpenedStorage storage;
            std::optional<std::string> clientId;
            std::vector<AccountRemovalMark> unfinishedRemovals;
            // A failed repair fails the start-up once the database is published, so Retry shows.
            std::exception_ptr repairFailure;
        };
        // g++ 12 mishandles temporaries inside a co_await expression: name the work first.
        auto open = [variables = variables_] {
            Opened opened{openStorage(variables), std::nullopt, {}, nullptr};
            try {
                repairTransientStatuses(*opened.storage.database);
                opened.unfinishedRemovals = AccountRemovalMarks(opened.storage.database->dbPool()).fetchAll();
            } catch (...) {
                // Kept instead of thrown, because throwing would discard the opened database along
                // with the rest of the result. The database is published first and the error
                // rethrown afterwards, which sends failPreparing() into its branch with a
                // database.
                opened.repairFailure = std::current_exception();
            }
            opened.clientId = SignIn::installedClientId(opened.storage.paths);
            return opened;
        };
        Opened opened = co_await workers_.run(std::move(open));
        // This ends only the inner coroutine, and without an error; prepare() makes the same check
        // again before it goes on.
        if (!self) {
            co_return;
        }
        storage.setDatabase(opened.storage.database);
        storage.setStoragePaths(opened.storage.paths);
        owners_.signIn.publishClientIdRead(std::move(opened.clientId));
        unfinishedAccountRemovals_ = std::move(opened.unfinishedRemovals);
        if (opened.repairFailure) {
            std::rethrow_exception(opened.repairFailure);
        }
        // The snapshot's error arrives as a value; throwing it puts it on the same path as a
        // failed open or repair.
        if (const std::exception_ptr error = (co_await owners_.snapshotReads.refreshSnapshot()).error) {
            std::rethrow_exception(error);
        }
    };
    std::exception_ptr failure = co_await failureOf(fallible);
    if (!self) {
        co_return;
    }
    if (failure) {
        failPreparing(failure);
        co_return;
    }

    links_.sync().accountChangeWatcher().observe();
    CommandLineToolInstaller::relinkIfNeeded(links_.commandLineTool());
    links_.summarization().refreshScriptState();
    owners_.notifications.dismissReport(std::string(SnapshotReads::storageReportKey));
    storage.setStoragePhase(StoragePhase::ready());
    co_await links_.sync().treeWrites().checkFolderAccess(owners_.smartFolders.mappings());
    if (!self) {
        co_return;
    }
    if (auto* actions = links_.actions()) {
        actions->offerFolderAccessWalkthroughIfNeeded();
    }
    // Set before the work begins, so running prepare() again never starts it twice. The work is
    // not awaited, so prepare() can finish before the first syncs do.
    if (!didStartLaunchWork_) {
        didStartLaunchWork_ = true;
        runLaunchWork();
    }
}

void LaunchWork::repairTransientStatuses(const AppDatabase& database) {
    const MappingRepository repository(database.dbPool());
    for (const auto& mapping : repository.fetchAll()) {
        if (mapping.status == toString(MappingStatus::cacheEvicting)) {
            repository.updateStatus(mapping.id, toString(MappingStatus::active));
        }
    }
}

void LaunchWork::failPreparing(const std::exception_ptr& error) {
    AppLog::write(LogMessage::of("prepare: error ", logError(error)));
    // A published database, from this run or an earlier one, leaves the phase at ready and puts
    // the error in a report; without one the phase itself carries the error text.
    if (owners_.storage.database()) {
        owners_.storage.setStoragePhase(StoragePhase::ready());
        // Without a fix this run would look ready and never sync; Retry runs the sequence again.
        owners_.notifications.postReport(std::string(SnapshotReads::storageReportTitle),
                                         errorDescription(error), NotificationSubject::app(),
                                         NotificationAction::retryStartUp(),
                                         std::string(SnapshotReads::storageReportKey));
    } else {
        owners_.storage.setStoragePhase(StoragePhase::failed(errorDescription(error)));
    }
}

QCoro::Task<> LaunchWork::runLaunchWork() {
    QPointer<LaunchWork> self(this);
    const Accounts& accounts = owners_.accounts;
    if (auto* actions = links_.actions(); actions && !unfinishedAccountRemovals_.empty()) {
        // Before anything syncs or refreshes an account whose removal an earlier run began.
        co_await actions->finishAccountRemovals(std::exchange(unfinishedAccountRemovals_, {}));
        if (!self) {
            co_return;
        }
    }
    std::vector<std::string> eligible;
    for (const auto& account : accounts.accounts()) {
        if (!owners_.signIn.accountsNeedingReconnect().contains(account.id)) {
            eligible.push_back(account.id);
        }
    }
    // Accounts with no stored labels are refreshed and awaited before the trees are synced; others
    // without a refresh time are only started. An account with 12 labels and no refresh time is
    // therefore in the second list alone and does not hold up the trees.
    std::vector<std::string> withoutLabels;
    for (const auto& id : eligible) {
        const auto labels = accounts.labelsByAccount().find(id);
        if (labels == accounts.labelsByAccount().end() || labels->second.empty()) {
            withoutLabels.push_back(id);
        }
    }
    if (auto* actions = links_.actions()) {
        co_await actions->refreshLabels(withoutLabels);
    }
    if (!self) {
        co_return;
    }
    // Built after the wait, so an account that gained a refresh time during the first pass is not
    // asked for again.
    std::vector<std::string> notRefreshed;
    for (const auto& id : eligible) {
        if (!accounts.labelsRefreshedAt().contains(id)) {
            notRefreshed.push_back(id);
        }
    }
    if (auto* actions = links_.actions()) {
        actions->refreshLabels(notRefreshed);
    }
    co_await links_.sync().treeWrites().syncTrees(owners_.smartFolders.mappings(), false);
    if (!self) {
        co_return;
    }
    // "syncing" is stored with the change that asked for a full sync and leaves only when that
    // sync has listed the rule: one still stored was cut short by a quit or a crash.
    for (const auto& mapping : owners_.smartFolders.mappings()) {
        if (mapping.status == toString(MappingStatus::syncing)) {
            links_.sync().syncSmartFolder(mapping);
        }
    }
    links_.sync().start();
}

} // namespace corvane
