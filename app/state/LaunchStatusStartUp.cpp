/*
 * Takes the application from unopened storage to running sync. start() launches prepare() once and
 * lets each caller wait for that run, while the Retry fix calls prepare() again. prepare() opens
 * the database on a worker, publishes it with the first snapshot on the GUI thread, marks the
 * storage ready and starts runLaunchWork a single time. Failures go to failPreparing, which
 * chooses what to show by whether a database was published.
 */
#include "app/state/CommandLineToolInstaller.h"
#include "app/state/CoroutineFailure.h"
#include "app/state/ErrorText.h"
#include "app/state/LaunchStatus.h"
#include "app/state/StartTask.h"
#include "app/state/StorageOpening.h"
#include "app/state/SummarizationController.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "core/notify/AppLog.h"
#include "core/storage/AccountRemovalMarks.h"
#include "core/storage/MappingRepository.h"

#include <QPointer>

#include <utility>

namespace corvane {

QCoro::Task<> LaunchStatus::start() {
    if (!startTask_) {
        startTask_ = std::make_unique<StartTask>();
        // The lambda captures nothing because its closure is gone at the end of this statement;
        // self is a parameter and so lives in the coroutine's frame.
        [](QPointer<LaunchStatus> self) -> QCoro::Task<> {
            co_await self->prepare();
            if (self) {
                self->startTask_->finish();
            }
        }(this);
    }
    co_await startTask_->wait();
}

QCoro::Task<> LaunchStatus::prepare() {
    QPointer<LaunchStatus> self(this);
    // Only a failed phase goes back to preparing. A retry with a published database keeps the
    // ready phase while it runs.
    if (storage_.storagePhase().isFailed()) {
        storage_.setStoragePhase(StoragePhase::preparing());
    }
    auto fallible = [&]() -> QCoro::Task<> {
        struct Opened {
            OpenedStorage storage;
            std::optional<std::string> clientId;
            std::vector<AccountRemovalMark> unfinishedRemovals;
            // A failed repair fails the start-up once the database is published, so Retry shows.
            std::exception_ptr repairFailure;
        };
        // g++ 12 mishandles temporaries inside a co_await expression: name the work first.
        auto open = [variables = environment_.variables] {
            Opened opened{openStorage(variables), std::nullopt, {}, nullptr};
            // Caught apart from the opening: an error here still returns the opened database,
            // while one thrown by openStorage leaves through the await with nothing to publish.
            try {
                repairTransientStatuses(*opened.storage.database);
                opened.unfinishedRemovals = AccountRemovalMarks(opened.storage.database->dbPool()).fetchAll();
            } catch (...) {
                opened.repairFailure = std::current_exception();
            }
            opened.clientId = SignIn::installedClientId(opened.storage.paths);
            return opened;
        };
        Opened opened = co_await workers_.run(std::move(open));
        if (!self) {
            co_return;
        }
        // Published before the errors below are rethrown, because failPreparing looks for the
        // database and the snapshot read needs it.
        storage_.setDatabase(opened.storage.database);
        storage_.setStoragePaths(opened.storage.paths);
        signIn_.publishClientIdRead(std::move(opened.clientId));
        unfinishedAccountRemovals_ = std::move(opened.unfinishedRemovals);
        if (opened.repairFailure) {
            std::rethrow_exception(opened.repairFailure);
        }
        if (const std::exception_ptr error = (co_await snapshotReads_.refreshSnapshot()).error) {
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

    sync().observeAccountChanges();
    CommandLineToolInstaller::relinkIfNeeded(shellServices_.commandLineTool);
    summarization().refreshScriptState();
    // Clears the report that an earlier failed attempt may have left under this key.
    notifications_.dismissReport(std::string(SnapshotReads::storageReportKey));
    storage_.setStoragePhase(StoragePhase::ready());
    co_await sync().checkFolderAccess(smartFolders_.mappings());
    if (!self) {
        co_return;
    }
    if (actions_) {
        actions_->offerFolderAccessWalkthroughIfNeeded();
    }
    // A retry can come through here again; the flag keeps the launch work from running twice.
    if (!didStartLaunchWork_) {
        didStartLaunchWork_ = true;
        runLaunchWork();
    }
}

// Sets rules still stored as evicting back to active. Rules stored as "syncing" are left alone,
// since runLaunchWork finds its interrupted syncs by that status.
void LaunchStatus::repairTransientStatuses(const AppDatabase& database) {
    const MappingRepository repository(database.dbPool());
    for (const auto& mapping : repository.fetchAll()) {
        if (mapping.status == toString(MappingStatus::cacheEvicting)) {
            repository.updateStatus(mapping.id, toString(MappingStatus::active));
        }
    }
}

// With a database the application stays usable and the error becomes a report; without one there
// is nothing to show, so the whole storage phase fails.
void LaunchStatus::failPreparing(const std::exception_ptr& error) {
    AppLog::write(LogMessage::of("prepare: error ", logError(error)));
    if (storage_.database()) {
        storage_.setStoragePhase(StoragePhase::ready());
        // Without a fix this run would look ready and never sync; Retry runs the sequence again.
        notifications_.postReport(std::string(SnapshotReads::storageReportTitle), errorDescription(error),
                                  NotificationSubject::app(), NotificationAction::retryStartUp(),
                                  std::string(SnapshotReads::storageReportKey));
    } else {
        storage_.setStoragePhase(StoragePhase::failed(errorDescription(error)));
    }
}

QCoro::Task<> LaunchStatus::runLaunchWork() {
    QPointer<LaunchStatus> self(this);
    if (actions_ && !unfinishedAccountRemovals_.empty()) {
        // Before anything syncs or refreshes an account whose removal an earlier run began.
        co_await actions_->finishAccountRemovals(std::exchange(unfinishedAccountRemovals_, {}));
        if (!self) {
            co_return;
        }
    }
    // Accounts waiting for a reconnect are left out of both label refreshes below.
    std::vector<std::string> eligible;
    for (const auto& account : accounts_.accounts()) {
        if (!signIn_.accountsNeedingReconnect().contains(account.id)) {
            eligible.push_back(account.id);
        }
    }
    // Labels are fetched in two rounds. Say A has no labels, B has some from an earlier run and C
    // needs a reconnect: A is awaited before the trees sync, B is refreshed without holding them
    // up, and C is skipped.
    std::vector<std::string> withoutLabels;
    for (const auto& id : eligible) {
        const auto labels = accounts_.labelsByAccount().find(id);
        if (labels == accounts_.labelsByAccount().end() || labels->second.empty()) {
            withoutLabels.push_back(id);
        }
    }
    if (actions_) {
        co_await actions_->refreshLabels(withoutLabels);
    }
    if (!self) {
        co_return;
    }
    // Worked out after the first round, so accounts whose refresh was recorded there are not asked
    // for again.
    std::vector<std::string> notRefreshed;
    for (const auto& id : eligible) {
        if (!accounts_.labelsRefreshedAt().contains(id)) {
            notRefreshed.push_back(id);
        }
    }
    if (actions_) {
        actions_->refreshLabels(notRefreshed);
    }
    co_await sync().syncTrees(smartFolders_.mappings(), false);
    if (!self) {
        co_return;
    }
    // "syncing" is stored with the change that asked for a full sync and leaves only when that
    // sync has listed the rule: one still stored was cut short by a quit or a crash.
    for (const auto& mapping : smartFolders_.mappings()) {
        if (mapping.status == toString(MappingStatus::syncing)) {
            sync().syncSmartFolder(mapping);
        }
    }
    // Comes last, after the removals, the awaited labels and the trees, so the regular sync starts
    // on what they have settled.
    sync().start();
}

} // namespace corvane
