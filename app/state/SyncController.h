#pragma once

#include "core/storage/ChangeNotification.h"
#include "core/model/Records.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane {

class LaunchStatus;

// The application's sync controller, made by LaunchStatus on first use. This part holds what
// start-up needs: the cross-process change signal, folder-access checks, tree writes from the
// stored state and reconciling published accounts; the sync loop starts through start().
class SyncController {
public:
    explicit SyncController(LaunchStatus& state);
    ~SyncController();
    SyncController(const SyncController&) = delete;
    SyncController& operator=(const SyncController&) = delete;

    // Once per process: on another process's ".changed" signal, re-read the accounts, then
    // everything. A root that cannot be watched is logged.
    void observeAccountChanges();
    bool isObservingAccountChanges() const { return changeObserver_ != nullptr; }

    // Records the Smart Folders whose output folder needs access again; writes nothing.
    QCoro::Task<> checkFolderAccess(std::vector<MappingRecord> mappings);

    // Writes the tree of each "markdownFiles" Smart Folder with an output folder, then reloads
    // the snapshot; a folder already being written is written once more afterwards.
    QCoro::Task<> syncTrees(std::vector<MappingRecord> mappings, bool logUnchanged);
    QCoro::Task<> writeTree(MappingRecord mapping, bool logUnchanged);

    // Starts the sync loop; nothing when it already runs.
    void start();
    bool isStarted() const { return started_; }

    // Pauses or resumes automatic syncing, kept in "syncPaused"; an unchanged value does nothing.
    void setPaused(bool paused);

    // Accounts stored as signed out need reconnecting; one signed in again no longer does.
    void reconcileAccounts(const std::vector<AccountRecord>& accounts);

    // --- Used by the user actions; stand-ins until the sync loop lands (SyncControllerUserActionsStub.cpp) ---
    // Syncs one Smart Folder now: its labels, its files, a reload; takes it out of syncingMappingIds.
    QCoro::Task<> syncSmartFolder(MappingRecord mapping);
    // The account signed in again: no longer waiting for reconnection, due at once.
    void clearReconnect(const std::string& accountId);
    // A failure of work for the account; a sign-in failure marks it signed out.
    void handleAccountFailure(const AccountRecord& account, std::exception_ptr error);
    // --- end of the user actions' block ---

private:
    LaunchStatus& state_;
    std::unique_ptr<ChangeNotification::Observer> changeObserver_;
    std::set<std::string> rewriteAfterCurrent_;
    bool started_ = false;
};

} // namespace corvane
