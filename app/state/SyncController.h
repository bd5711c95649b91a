#pragma once

#include "app/state/AccountChangeWatcher.h"
#include "app/state/SystemSyncTriggers.h"
#include "app/state/TreeWrites.h"
#include "core/model/Records.h"
#include "core/sync/FailureStreaks.h"
#include "core/sync/SyncLoop.h"
#include "core/sync/SyncSchedule.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class Accounts;
class AppSettings;
class Clock;
class GmailSyncEngine;
class Notifications;
class OutputFolders;
class SignIn;
class SmartFolders;
class SnapshotReads;
class StateActions;
class StorageState;
class SummarizationController;
class SyncStatus;
class SystemEvents;
class WorkerPool;

// What the sync controller reaches, at the owners of each part; LaunchStatus makes it.
struct SyncControllerState {
    WorkerPool& workers;
    Clock& clock;
    AppSettings& settings;
    const StorageState& storage;
    const Accounts& accounts;
    SignIn& signIn;
    const SmartFolders& smartFolders;
    OutputFolders& outputFolders;
    SyncStatus& syncStatus;
    Notifications& notifications;
    SnapshotReads& snapshotReads;
    // Asked when needed: the summariser is made on first use, and the desktop's events and the
    // user actions are handed over after the state is made (neither in plain state tests).
    std::function<SummarizationController&()> summarization;
    std::function<SystemEvents*()> systemEvents;
    std::function<StateActions*()> actions;
};

// The application's sync controller, made by LaunchStatus on first use and bound to the GUI
// thread. It owns the sync loop, the per-account schedule, the failure streaks, the system
// triggers, the tree writes and the watch on other processes' changes; it drives the sync engine on the
// worker pool and publishes what it learns to the state's owners. No operation throws: every failure becomes
// a log line, a streak, a stored status or a recorded error.
class SyncController final : public QObject {
    Q_OBJECT

public:
    using IdSet = std::set<std::string>;

    explicit SyncController(SyncControllerState state);
    ~SyncController() override;

    // Gmail calls and tree writes in flight end early; quitting asks it before the workers drain.
    void requestStop() { stop_.request_stop(); }

    // Starts the loop (its first pass runs at once) and the system triggers; a no-op when the
    // loop already runs.
    void start();
    bool isStarted() const { return loop_.isRunning(); }

    // The loop's step: one pass unless paused; answers the seconds until the next step.
    QCoro::Task<double> tick();
    // One pass over the due accounts that some Smart Folder names.
    QCoro::Task<> runPass();
    // Syncs one Smart Folder from Gmail now and writes its files (after it was created or saved).
    QCoro::Task<> syncSmartFolder(MappingRecord mapping);

    void setPaused(bool paused);
    void recordLastSync();

    // The system triggers' two callbacks.
    void handleSystemTrigger();
    void handleOnlineChange(bool online);

    // Re-reads what another process changed; launch starts it once storage is open.
    AccountChangeWatcher& accountChangeWatcher() { return accountChangeWatcher_; }

    // The Smart Folders' file writes, which share this controller's streaks and stop.
    TreeWrites& treeWrites() { return treeWrites_; }

    // Failure handling and sign-in state. The handlers end once their stored writes (made on the
    // worker pool) are done, so a reload awaited after them sees the writes.
    QCoro::Task<> handleAccountFailure(AccountRecord account, std::exception_ptr error);
    QCoro::Task<> handleSmartFolderFailure(MappingRecord mapping, std::exception_ptr error);
    void clearSmartFolderFailure(const MappingRecord& mapping);
    // Accounts stored as signed out need reconnecting; one signed in again elsewhere no longer does.
    void reconcileAccounts(const std::vector<AccountRecord>& accounts);
    void clearReconnect(const std::string& accountId);

    const SyncSchedule& schedule() const { return schedule_; }
    const FailureStreaks& failures() const { return failures_; }
    const SystemSyncTriggers* triggers() const { return triggers_.get(); }

    static constexpr double labelRefreshMaxAgeSeconds = 600.0;
    // The report of a full disk under the database.
    static constexpr std::string_view storageFullReportKey = "storage-full";

private:
    QCoro::Task<> retryBrokenSmartFolders(std::vector<MappingRecord> mappings,
                                          std::shared_ptr<GmailSyncEngine> engine);
    // Runs the engine's sync of one Smart Folder on the worker pool; rethrows its failure.
    QCoro::Task<> syncMappingFromGmail(std::shared_ptr<GmailSyncEngine> engine, MappingRecord mapping);
    // Shows a full disk under the database at once; false for any other error.
    bool reportIfStorageFull(const std::exception_ptr& error);
    void unmarkSyncing(const std::vector<std::string>& ids);
    void refreshLabelsIfStale(const AccountRecord& account);
    void startAutoSummarize(IdSet written);
    std::shared_ptr<GmailSyncEngine> makeEngine() const;

    SyncControllerState state_;
    SyncSchedule schedule_;
    SyncLoop loop_;
    std::unique_ptr<SystemSyncTriggers> triggers_;
    FailureStreaks failures_;
    IdSet recordedSignedOut_;
    AccountChangeWatcher accountChangeWatcher_;
    // Asked to stop when the controller goes, so Gmail calls in flight end early.
    std::stop_source stop_;
    // Made after the streaks and the stop source it borrows.
    TreeWrites treeWrites_;
};

} // namespace corvane
