#pragma once

#include "app/state/Accounts.h"
#include "app/state/AppSnapshot.h"
#include "app/state/CoalescedCall.h"
#include "app/state/CommandLineToolPlaces.h"
#include "app/state/Conversation.h"
#include "app/state/Downloads.h"
#include "app/state/MailLists.h"
#include "app/state/Notifications.h"
#include "app/state/Observed.h"
#include "app/state/OutputFolders.h"
#include "app/state/SignIn.h"
#include "app/state/SmartFolders.h"
#include "app/state/SnapshotReads.h"
#include "app/state/StateActions.h"
#include "app/state/StoragePhase.h"
#include "app/state/StorageState.h"
#include "app/state/Summaries.h"
#include "app/state/SyncStatus.h"
#include "app/state/UserActionPorts.h"
#include "app/state/UserActionState.h"
#include "core/auth/TokenStore.h"
#include "core/model/Records.h"
#include "core/notify/AppNotification.h"
#include "core/notify/NotificationCentre.h"
#include "core/notify/NotificationSettler.h"
#include "core/notify/SyncIssue.h"
#include "core/platform/Clock.h"
#include "core/services/AccountRoutingGmailService.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/CoalescingRefresh.h"
#include "core/storage/StoragePaths.h"
#include "core/summarize/SummarizerScriptInstaller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {

class AppSettings;
class AppUpdater;
class AutostartEntry;
class MainWindows;
class SystemEvents;
class SystemNotifications;
class WindowNavigation;
class SummarizationController;
class SyncController;
class WorkerPool;
class WindowNavigation;
class StartTask;

// Where the storage root is resolved from, and the clock for reports and throttles.
struct LaunchEnvironment {
    Environment variables = processEnvironment();
    Clock* clock = &SystemClock::shared();
    // Builds the Gmail service of real accounts; the default one when empty (tests use a stand-in).
    AccountRoutingGmailService::RealServiceFactory gmailFactory = {};
};

// The one application-state object of the process, on the GUI thread. Each observed property
// has a getter, a change-only setter (equal values stay silent) and a change signal, and in-place
// edits (`editX`) always notify. The user actions reach it only through the parts of
// UserActionsState.
class LaunchStatus final : public QObject {
    Q_OBJECT

public:
    using TimePoint = std::chrono::system_clock::time_point;
    using IdSet = std::set<std::string>;
    template <class Value> using ById = std::map<std::string, Value>;
    using Environment = LaunchEnvironment;

    LaunchStatus(AppSettings& settings, WorkerPool& workers, std::shared_ptr<TokenStore> tokenStore,
                 Environment environment = {}, QObject* parent = nullptr);
    ~LaunchStatus() override;

    // What the user actions hold, at the owners of each part.
    UserActionsState userActionsState();

    // Plain members.
    AppSettings& settings() const { return settings_; }
    WorkerPool& workers() const { return workers_; }
    Clock& clock() const { return *environment_.clock; }
    const corvane::Environment& environmentVariables() const { return environment_.variables; }

    // Asks every controller's long work to end: syncs, sign-ins, summaries. Quitting calls it,
    // then drains the workers, then destroys this state.
    void requestStops();

    // The owners of the state.
    Accounts& accounts() { return accounts_; }
    const Accounts& accounts() const { return accounts_; }
    SignIn& signIn() { return signIn_; }
    const SignIn& signIn() const { return signIn_; }
    SmartFolders& smartFolders() { return smartFolders_; }
    const SmartFolders& smartFolders() const { return smartFolders_; }
    OutputFolders& outputFolders() { return outputFolders_; }
    const OutputFolders& outputFolders() const { return outputFolders_; }
    Notifications& notifications() { return notifications_; }
    const Notifications& notifications() const { return notifications_; }
    StorageState& storage() { return storage_; }
    const StorageState& storage() const { return storage_; }
    Summaries& summaries() { return summaries_; }
    const Summaries& summaries() const { return summaries_; }
    Downloads& downloads() { return downloads_; }
    const Downloads& downloads() const { return downloads_; }
    SyncStatus& syncStatus() { return syncStatus_; }
    const SyncStatus& syncStatus() const { return syncStatus_; }
    SnapshotReads& snapshotReads() { return snapshotReads_; }
    const SnapshotReads& snapshotReads() const { return snapshotReads_; }
    MailLists& mailLists() { return mailLists_; }
    const MailLists& mailLists() const { return mailLists_; }

    // Made on first use; each keeps a non-owning reference back to this state.
    SyncController& sync();
    SummarizationController& summarization();

    // Start-up. Every caller of start() shares one run of prepare(); prepare() itself runs the
    // sequence again (the storage-preparation screen's Retry and the notification's fix).
    QCoro::Task<> start();
    QCoro::Task<> prepare();
    bool didStartLaunchWork() const { return didStartLaunchWork_; }

    // Notifications.
    // Performs a notification's fix.
    void performFix(const NotificationAction& fix);

    // Sync and notifications: the desktop services and windows they reach (each optional; a
    // test leaves out what it does not use), the notification pipeline and its user actions.
    void setSystemEvents(SystemEvents* events) { systemEvents_ = events; }
    SystemEvents* systemEvents() const { return systemEvents_; }
    void attachWindows(MainWindows* windows, WindowNavigation* navigation);
    void activateNotification(const AppNotification& notification);
    // Selects the account or Smart Folder in the main window and brings the window up.
    void showNotificationSubject(const NotificationSubject& subject);
    bool isFrontmostWithVisibleWindow() const;

    // Tray, General settings and launch: the self-updater, the login item and the command-line
    // tool's places, handed over once by the application object; none in plain state tests.
    struct ShellServices {
        AppUpdater* updater = nullptr;
        AutostartEntry* autostart = nullptr;
        CommandLineToolPlaces commandLineTool;
    };
    const ShellServices& shellServices() const { return shellServices_; }
    void setShellServices(ShellServices services) { shellServices_ = std::move(services); }
    // --- User actions: accounts, Smart Folders, folder access (LaunchStatusUserActions.cpp) ---
    // The desktop services the actions reach; set once by main before launch.
    void setUserActionPorts(UserActionPorts ports) { userActionPorts_ = std::move(ports); }
    const UserActionPorts& userActionPorts() const { return userActionPorts_; }
    // The user actions over this state (installed once by the actions library); none in plain
    // state tests, where the requests below that need them do nothing.
    StateActions* actions() const { return actions_.get(); }
    void setActions(std::unique_ptr<StateActions> actions) { actions_ = std::move(actions); }
    // Every add-account command: a sign-in with a client installed, else the Google OAuth settings.
    void beginAddAccount(WindowNavigation& navigation);
    QCoro::Task<> reconnect(AccountRecord account);
    // Refreshes the account's labels once they are `maxAge` old (or were never refreshed).
    QCoro::Task<> refreshLabelsIfStale(AccountRecord account, std::chrono::seconds maxAge);
    // Joins the label to the rule with OR; true when the rule holds it afterwards.
    QCoro::Task<bool> addLabel(LabelRecord label, MappingRecord mapping);
    // The fix of folder notifications that moves the Smart Folder to another folder.
    void chooseOutputFolder(const MappingRecord& mapping, std::optional<std::string> message = std::nullopt);
    // --- end of the user actions' block ---

private:
    // On a worker, before the state publishes anything from the store: an "evicting" status left
    // by a run that ended mid-way goes back to "active" ("syncing" stays: the launch work runs
    // the full sync it stands for).
    static void repairTransientStatuses(const AppDatabase& database);
    void failPreparing(const std::exception_ptr& error);
    QCoro::Task<> runLaunchWork();
    static QCoro::Task<> readSnapshots(QPointer<LaunchStatus> self);

    AppSettings& settings_;
    WorkerPool& workers_;
    Environment environment_;

    // Sync and notifications.
    SystemEvents* systemEvents_ = nullptr;
    QPointer<MainWindows> windows_;
    QPointer<WindowNavigation> navigation_;
    SignIn signIn_;
    Accounts accounts_;
    SmartFolders smartFolders_;
    OutputFolders outputFolders_;
    StorageState storage_;
    SyncStatus syncStatus_;
    Downloads downloads_;
    Summaries summaries_;
    MailLists mailLists_;
    Notifications notifications_;
    SnapshotReads snapshotReads_;
    std::unique_ptr<SyncController> sync_;
    std::unique_ptr<SummarizationController> summarization_;
    std::unique_ptr<StartTask> startTask_;
    bool didStartLaunchWork_ = false;
    // Read with the repair at start-up; the launch work finishes them first.
    std::vector<AccountRemovalMark> unfinishedAccountRemovals_;
    ShellServices shellServices_;
    // User actions.
    UserActionPorts userActionPorts_;
    // Last, so the actions go before the state they reach.
    std::unique_ptr<StateActions> actions_;
};

} // namespace corvane
