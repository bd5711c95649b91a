#pragma once

#include "app/state/StoragePhase.h"
#include "core/auth/TokenStore.h"
#include "core/model/Records.h"
#include "core/notify/NotificationAction.h"
#include "core/notify/NotificationCentre.h"
#include "core/notify/NotificationSettler.h"
#include "core/notify/NotificationSubject.h"
#include "core/platform/Clock.h"
#include "core/services/AccountRoutingGmailService.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/StoragePaths.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QObject;

namespace corvane {

class AppSettings;
class Downloads;
class SyncController;
class SyncStatus;
class WorkerPool;
struct UserActionPorts;

// The outcome of one snapshot refresh: the load's error, or none.
struct RefreshResult {
    std::exception_ptr error;

    bool failed() const { return error != nullptr; }
};

// The parts of the application state the user actions reach, each a small interface that the
// state's owner of that part implements. Every call is on the GUI thread; the observed sets
// change (and notify) as their owners' own setters and `editX` do.

// Storage once open, and where start-up stands with it (StorageState).
class StateStorage {
public:
    virtual const StoragePhase& storagePhase() const = 0;
    virtual const std::shared_ptr<AppDatabase>& database() const = 0;
    virtual const std::optional<StoragePaths>& storagePaths() const = 0;

protected:
    ~StateStorage() = default;
};

// Failures reported as in-app notifications, and their withdrawal once fixed.
class StateReports {
public:
    virtual void postReport(const std::string& title, const std::optional<std::string>& detail,
                            const NotificationSubject& subject, const std::optional<NotificationAction>& fix,
                            const std::optional<std::string>& key) = 0;
    virtual void dismissReport(const std::string& id) = 0;

protected:
    ~StateReports() = default;
};

// The notification centre and settler, and the rebuild of `notifications` after changing them.
class StateNotifications {
public:
    virtual void editNotificationCentre(const std::function<void(NotificationCentre&)>& edit) = 0;
    virtual NotificationSettler& notificationSettler() = 0;
    virtual void refreshNotifications() = 0;

protected:
    ~StateNotifications() = default;
};

// Reading the snapshot again, publishing a just-connected account, and the sync controller that
// syncs what changed.
class StateReload {
public:
    virtual QCoro::Task<RefreshResult> refreshSnapshot() = 0;
    // One refresh whose failure is reported as "Couldn’t load your Smart Folders".
    virtual QCoro::Task<> reload() = 0;
    virtual void requestReload() = 0;
    virtual void insertConnectedAccount(const AccountRecord& account,
                                        const std::vector<LabelRecord>& labels) = 0;
    virtual SyncController& sync() = 0;

protected:
    ~StateReload() = default;
};

// The published accounts and labels, and the accounts' busy sets.
class AccountsState {
public:
    using IdSet = std::set<std::string>;
    using TimePoint = std::chrono::system_clock::time_point;

    virtual const std::vector<AccountRecord>& accounts() const = 0;
    virtual const std::map<std::string, std::vector<LabelRecord>>& labelsByAccount() const = 0;
    virtual const IdSet& refreshingAccountIds() const = 0;
    virtual void editRefreshingAccountIds(const std::function<void(IdSet&)>& edit) = 0;
    virtual const IdSet& removingAccountIds() const = 0;
    virtual void editRemovingAccountIds(const std::function<void(IdSet&)>& edit) = 0;
    virtual void
    editLabelsRefreshedAt(const std::function<void(std::map<std::string, TimePoint>&)>& edit) = 0;

protected:
    ~AccountsState() = default;
};

// What signing in changes: the token store and Gmail, the client id and the accounts to reconnect.
class SignInState {
public:
    using IdSet = std::set<std::string>;

    virtual void setIsAddingAccount(bool value) = 0;
    virtual const std::shared_ptr<TokenStore>& tokenStore() const = 0;
    virtual const std::shared_ptr<AccountRoutingGmailService>& gmailService() const = 0;
    virtual QCoro::Task<> refreshOAuthClientId(StoragePaths paths) = 0;
    virtual void editAccountsNeedingReconnect(const std::function<void(IdSet&)>& edit) = 0;

protected:
    ~SignInState() = default;
};

// The published Smart Folders and what the Smart Folder commands are doing to them.
class SmartFoldersState {
public:
    using IdSet = std::set<std::string>;

    virtual const std::vector<MappingRecord>& mappings() const = 0;
    virtual const IdSet& creatingLabelKeys() const = 0;
    virtual void editCreatingLabelKeys(const std::function<void(IdSet&)>& edit) = 0;
    virtual const IdSet& removingMappingIds() const = 0;
    virtual void editRemovingMappingIds(const std::function<void(IdSet&)>& edit) = 0;

protected:
    ~SmartFoldersState() = default;
};

// The Smart Folders' output folders: missing ones, ones lacking access, and the walkthrough.
class FolderAccessState {
public:
    using IdSet = std::set<std::string>;

    virtual const IdSet& outputFolderAccessNeededMappingIds() const = 0;
    // The output folders' comparison keys of the last snapshot, by Smart Folder id.
    virtual const std::map<std::string, std::string>& outputFolderKeys() const = 0;
    virtual void editOutputFolderAccessNeededMappingIds(const std::function<void(IdSet&)>& edit) = 0;
    virtual void editMissingOutputFolderMappingIds(const std::function<void(IdSet&)>& edit) = 0;
    virtual void setShowFolderAccessWalkthrough(bool value) = 0;

protected:
    ~FolderAccessState() = default;
};

// What the user actions hold: the parts above, each at its owner, and the plain services. The
// state makes it once; `lifetime` tells an action whether the state outlived an await.
struct UserActionsState {
    QObject* lifetime;
    WorkerPool& workers;
    Clock& clock;
    AppSettings& settings;
    // Set once by main before launch.
    const UserActionPorts& ports;
    StateStorage& storage;
    StateReports& reports;
    StateNotifications& notifications;
    StateReload& reload;
    AccountsState& accounts;
    SignInState& signIn;
    SmartFoldersState& smartFolders;
    FolderAccessState& folderAccess;
    SyncStatus& syncStatus;
    Downloads& downloads;
};

} // namespace corvane
