#pragma once

#include "app/state/AppSnapshot.h"
#include "app/state/CoalescedCall.h"
#include "app/state/CommandLineToolPlaces.h"
#include "app/state/Conversation.h"
#include "app/state/StateActions.h"
#include "app/state/StoragePhase.h"
#include "app/state/UserActionPorts.h"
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
class LabelThreadCountCache;
class SummarizationController;
class SyncController;
class WorkerPool;
class WindowNavigation;
class StartTask;

// The outcome of one snapshot refresh: the load's error, or none.
struct RefreshResult {
    std::exception_ptr error;

    bool failed() const { return error != nullptr; }
};

// Where the storage root is resolved from, and the clock for reports and throttles.
struct LaunchEnvironment {
    Environment variables = processEnvironment();
    Clock* clock = &SystemClock::shared();
    // Builds the Gmail service of real accounts; the default one when empty (tests use a stand-in).
    AccountRoutingGmailService::RealServiceFactory gmailFactory = {};
};

// The one application-state object of the process, on the GUI thread. Each observed property
// has a getter, a change-only setter (equal values stay silent) and a change signal; `database`
// and `storagePaths` notify on every assignment, and in-place edits (`editX`) always notify.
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

#define CORVANE_OBSERVED(Type, name, Name)                                                                   \
public:                                                                                                      \
    const Type& name() const { return name##_; }                                                             \
    void set##Name(Type value) { assignIfChanged(name##_, std::move(value), &LaunchStatus::name##Changed); } \
    template <class Edit> void edit##Name(Edit&& edit) {                                                     \
        edit(name##_);                                                                                       \
        Q_EMIT name##Changed();                                                                              \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    Type name##_{};

    CORVANE_OBSERVED(StoragePhase, storagePhase, StoragePhase)
    CORVANE_OBSERVED(NotificationCentre, notificationCentre, NotificationCentre)
    CORVANE_OBSERVED(std::vector<AppNotification>, notifications, Notifications)
    CORVANE_OBSERVED(std::vector<AccountRecord>, accounts, Accounts)
    CORVANE_OBSERVED(ById<std::vector<LabelRecord>>, labelsByAccount, LabelsByAccount)
    CORVANE_OBSERVED(std::vector<MappingRecord>, mappings, Mappings)
    CORVANE_OBSERVED(std::int64_t, downloadedBytes, DownloadedBytes)
    CORVANE_OBSERVED(ById<std::int64_t>, downloadedBytesByMapping, DownloadedBytesByMapping)
    CORVANE_OBSERVED(ById<std::int64_t>, messageCountsByLabel, MessageCountsByLabel)
    CORVANE_OBSERVED(ById<std::int64_t>, messageCountsByMapping, MessageCountsByMapping)
    CORVANE_OBSERVED(ById<std::vector<MessageRecord>>, messagesByMapping, MessagesByMapping)
    CORVANE_OBSERVED(ById<std::vector<Conversation>>, conversationsByMapping, ConversationsByMapping)
    CORVANE_OBSERVED(bool, hasDownloadHistory, HasDownloadHistory)
    CORVANE_OBSERVED(bool, isAddingAccount, IsAddingAccount)
    CORVANE_OBSERVED(IdSet, refreshingAccountIds, RefreshingAccountIds)
    CORVANE_OBSERVED(ById<TimePoint>, labelsRefreshedAt, LabelsRefreshedAt)
    CORVANE_OBSERVED(IdSet, accountsNeedingReconnect, AccountsNeedingReconnect)
    CORVANE_OBSERVED(IdSet, creatingLabelKeys, CreatingLabelKeys)
    CORVANE_OBSERVED(IdSet, syncingMappingIds, SyncingMappingIds)
    CORVANE_OBSERVED(IdSet, writingFilesMappingIds, WritingFilesMappingIds)
    CORVANE_OBSERVED(IdSet, persistentSyncFailureMappingIds, PersistentSyncFailureMappingIds)
    CORVANE_OBSERVED(ById<TimePoint>, lastSyncByAccount, LastSyncByAccount)
    CORVANE_OBSERVED(IdSet, evictingMappingIds, EvictingMappingIds)
    CORVANE_OBSERVED(IdSet, removingAccountIds, RemovingAccountIds)
    CORVANE_OBSERVED(IdSet, removingMappingIds, RemovingMappingIds)
    CORVANE_OBSERVED(IdSet, missingOutputFolderMappingIds, MissingOutputFolderMappingIds)
    CORVANE_OBSERVED(IdSet, outputFolderAccessNeededMappingIds, OutputFolderAccessNeededMappingIds)
    CORVANE_OBSERVED(bool, showFolderAccessWalkthrough, ShowFolderAccessWalkthrough)
    CORVANE_OBSERVED(std::optional<TimePoint>, lastSyncAt, LastSyncAt)
    CORVANE_OBSERVED(bool, isSyncPaused, IsSyncPaused)
    CORVANE_OBSERVED(bool, isOffline, IsOffline)
    CORVANE_OBSERVED(std::optional<std::string>, oauthClientId, OauthClientId)
    CORVANE_OBSERVED(std::vector<SummarizePresetRecord>, summarizePresets, SummarizePresets)
    CORVANE_OBSERVED(IdSet, summarizingMappingIds, SummarizingMappingIds)
    CORVANE_OBSERVED(ById<std::string>, summarizeErrorByMapping, SummarizeErrorByMapping)
    CORVANE_OBSERVED(ById<std::int64_t>, missingSummariesByMapping, MissingSummariesByMapping)
    CORVANE_OBSERVED(SummarizerScriptState, summarizerScriptState, SummarizerScriptState)
    CORVANE_OBSERVED(ById<AppSnapshot::SummaryMap>, summariesByMapping, SummariesByMapping)
#undef CORVANE_OBSERVED

public:
    // Set together once storage is open and never cleared; every assignment notifies.
    const std::shared_ptr<AppDatabase>& database() const { return database_; }
    void setDatabase(std::shared_ptr<AppDatabase> database);
    const std::optional<StoragePaths>& storagePaths() const { return storagePaths_; }
    void setStoragePaths(std::optional<StoragePaths> paths);

    // Plain members.
    NotificationSettler& notificationSettler() { return notificationSettler_; }
    const std::shared_ptr<TokenStore>& tokenStore() const { return tokenStore_; }
    const std::shared_ptr<AccountRoutingGmailService>& gmailService() const { return gmailService_; }
    AppSettings& settings() const { return settings_; }
    WorkerPool& workers() const { return workers_; }
    Clock& clock() const { return *environment_.clock; }
    const corvane::Environment& environmentVariables() const { return environment_.variables; }

    // Made on first use; each keeps a non-owning reference back to this state.
    LabelThreadCountCache& labelThreadCounts();
    SyncController& sync();
    SummarizationController& summarization();

    // A just-connected account and its labels, published under a fresh read token.
    void insertConnectedAccount(const AccountRecord& account, const std::vector<LabelRecord>& labels);
    // The installed OAuth client's id; a missing or unreadable client file counts as none.
    void refreshOAuthClientId(const StoragePaths& paths);

    // Start-up. Every caller of start() shares one run of prepare(); prepare() itself runs the
    // sequence again (the storage-preparation screen's Retry and the notification's fix).
    QCoro::Task<> start();
    QCoro::Task<> prepare();
    bool didStartLaunchWork() const { return didStartLaunchWork_; }

    // Snapshot refresh and publishing.
    // One coalesced snapshot read; gives the load's error, none on success or without a database.
    QCoro::Task<RefreshResult> refreshSnapshot();
    void apply(AppSnapshot snapshot, std::int64_t readToken);
    // Awaits one refresh and reports its failure as "Couldn’t load your Smart Folders".
    QCoro::Task<> reload();
    void requestReload();
    // At most one refresh a second for long work making progress; its outcome is ignored.
    void reloadForProgress();
    // Accounts and labels only; a failing read changes and reports nothing.
    QCoro::Task<> reloadAccounts();
    std::int64_t accountsReadsStarted() const { return accountsReadsStarted_; }
    std::int64_t accountsReadApplied() const { return accountsReadApplied_; }

    // Lookups.
    std::string accountEmail(const std::string& accountId) const;
    std::optional<SummarizePresetRecord> summarizePreset(const std::optional<std::string>& id) const;
    // Blocks for one read; any error gives nothing.
    std::optional<std::string> messageFilePath(const MessageRecord& message,
                                               const MappingRecord& mapping) const;
    std::optional<AppNotification> notificationForAccount(const std::string& accountId) const;
    std::optional<AppNotification> notificationForSmartFolder(const std::string& mappingId) const;
    std::optional<AppNotification> notificationAffecting(const MappingRecord& mapping) const;

    // Notifications.
    void postReport(const std::string& title, const std::optional<std::string>& detail,
                    const NotificationSubject& subject, const std::optional<NotificationAction>& fix,
                    const std::optional<std::string>& key);
    void dismissReport(const std::string& id);
    // Rebuilds `notifications`; runs once after each burst of changes to the state.
    void refreshNotifications();
    // Performs a notification's fix.
    void performFix(const NotificationAction& fix);

    // Sync and notifications: the desktop services and windows they reach (each optional; a
    // test leaves out what it does not use), the notification pipeline and its user actions.
    void setSystemEvents(SystemEvents* events) { systemEvents_ = events; }
    SystemEvents* systemEvents() const { return systemEvents_; }
    void setSystemNotifications(SystemNotifications* notifications) { systemNotifications_ = notifications; }
    SystemNotifications* systemNotifications() const { return systemNotifications_; }
    void attachWindows(MainWindows* windows, WindowNavigation* navigation);
    std::vector<SyncIssue> currentSyncIssues() const;
    std::unordered_set<NotificationSubject> busyNotificationSubjects() const;
    void publishSettledNotifications();
    void activateNotification(const AppNotification& notification);
    void dismissNotification(const AppNotification& notification);
    void clearNotificationErrors();
    void withdrawAccessRequests(const IdSet& mappingIds);
    // Selects the account or Smart Folder in the main window and brings the window up.
    void showNotificationSubject(const NotificationSubject& subject);
    bool isFrontmostWithVisibleWindow() const;
    std::optional<MappingRecord> mapping(const std::string& id) const;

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
    // The Smart Folders whose rule names the label, by name.
    std::vector<MappingRecord> smartFoldersUsing(const LabelRecord& label) const;
    // Joins the label to the rule with OR; true when the rule holds it afterwards.
    QCoro::Task<bool> addLabel(LabelRecord label, MappingRecord mapping);
    // The fixes of folder notifications: ask for the folder, then grant or move.
    void grantFolderAccess(const MappingRecord& mapping);
    void chooseOutputFolder(const MappingRecord& mapping, std::optional<std::string> message = std::nullopt);
    // --- end of the user actions' block ---

    static constexpr std::string_view storageReportKey = "storage";
    static constexpr std::string_view storageReportTitle = "Couldn’t load your Smart Folders";

Q_SIGNALS:
    void storagePhaseChanged();
    void notificationCentreChanged();
    void notificationsChanged();
    void accountsChanged();
    void labelsByAccountChanged();
    void mappingsChanged();
    void downloadedBytesChanged();
    void downloadedBytesByMappingChanged();
    void messageCountsByLabelChanged();
    void messageCountsByMappingChanged();
    void messagesByMappingChanged();
    void conversationsByMappingChanged();
    void hasDownloadHistoryChanged();
    void isAddingAccountChanged();
    void refreshingAccountIdsChanged();
    void labelsRefreshedAtChanged();
    void accountsNeedingReconnectChanged();
    void creatingLabelKeysChanged();
    void syncingMappingIdsChanged();
    void writingFilesMappingIdsChanged();
    void persistentSyncFailureMappingIdsChanged();
    void lastSyncByAccountChanged();
    void evictingMappingIdsChanged();
    void removingAccountIdsChanged();
    void removingMappingIdsChanged();
    void missingOutputFolderMappingIdsChanged();
    void outputFolderAccessNeededMappingIdsChanged();
    void showFolderAccessWalkthroughChanged();
    void lastSyncAtChanged();
    void isSyncPausedChanged();
    void isOfflineChanged();
    void oauthClientIdChanged();
    void summarizePresetsChanged();
    void summarizingMappingIdsChanged();
    void summarizeErrorByMappingChanged();
    void missingSummariesByMappingChanged();
    void summarizerScriptStateChanged();
    void summariesByMappingChanged();
    void databaseChanged();
    void storagePathsChanged();

private Q_SLOTS:
    void scheduleNotificationRebuild();

private:
    template <class Value> void assignIfChanged(Value& stored, Value value, void (LaunchStatus::*changed)()) {
        if (stored == value) {
            return;
        }
        stored = std::move(value);
        Q_EMIT(this->*changed)();
    }

    void observeForNotifications();
    void repairTransientStatuses();
    void failPreparing(const std::exception_ptr& error);
    QCoro::Task<> runLaunchWork();
    CoalescingRefresh<RefreshResult>& snapshotRefresh();
    static RefreshResult readSnapshot(const QPointer<LaunchStatus>& self);

    AppSettings& settings_;
    WorkerPool& workers_;
    Environment environment_;
    std::shared_ptr<AppDatabase> database_;
    std::optional<StoragePaths> storagePaths_;

    NotificationSettler notificationSettler_{std::chrono::duration<double>(2.0),
                                             std::chrono::duration<double>(1.5)};
    CoalescedCall notificationRebuildSoon_{this, [this] { refreshNotifications(); }};
    // Sync and notifications.
    void scheduleNotificationSettleTimer(std::optional<TimePoint> deadline);
    std::vector<AppNotification> redirectReconnectFixes(std::vector<AppNotification> candidates) const;
    bool shouldReportSummarizeError(const std::string& mappingId) const;
    std::vector<std::vector<std::string>> accessRequestGroups() const;
    SystemEvents* systemEvents_ = nullptr;
    SystemNotifications* systemNotifications_ = nullptr;
    QPointer<MainWindows> windows_;
    QPointer<WindowNavigation> navigation_;
    QTimer* notificationSettleTimer_ = nullptr;
    std::shared_ptr<TokenStore> tokenStore_;
    std::shared_ptr<AccountRoutingGmailService> gmailService_;
    std::unique_ptr<LabelThreadCountCache> labelThreadCounts_;
    std::unique_ptr<SyncController> sync_;
    std::unique_ptr<SummarizationController> summarization_;
    std::unique_ptr<StartTask> startTask_;
    bool didStartLaunchWork_ = false;
    TimePoint lastProgressReload_{};
    std::int64_t accountsReadsStarted_ = 0;
    std::int64_t accountsReadApplied_ = 0;
    std::unique_ptr<CoalescingRefresh<RefreshResult>> snapshotRefresh_;
    ShellServices shellServices_;
    // User actions.
    UserActionPorts userActionPorts_;
    // Last, so the actions go before the state they reach.
    std::unique_ptr<StateActions> actions_;
};

} // namespace corvane
