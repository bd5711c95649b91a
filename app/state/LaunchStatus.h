#pragma once

#include "app/state/Accounts.h"
#include "app/state/ActionRequests.h"
#include "app/state/Desktop.h"
#include "app/state/Downloads.h"
#include "app/state/LaunchWork.h"
#include "app/state/MailLists.h"
#include "app/state/NotificationFixes.h"
#include "app/state/Notifications.h"
#include "app/state/OutputFolders.h"
#include "app/state/SignIn.h"
#include "app/state/SmartFolders.h"
#include "app/state/SnapshotReads.h"
#include "app/state/StorageState.h"
#include "app/state/Summaries.h"
#include "app/state/SyncStatus.h"
#include "core/platform/Clock.h"
#include "core/services/AccountRoutingGmailService.h"
#include "core/storage/StoragePaths.h"

#include <QObject>

#include <memory>

namespace corvane {

class AppSettings;
class SummarizationController;
class SyncController;
class TokenStore;
class WorkerPool;
struct SummarizationState;
struct SyncControllerState;
struct UserActionsState;

// Where the storage root is resolved from, and the clock for reports and throttles.
struct LaunchEnvironment {
    Environment variables = processEnvironment();
    Clock* clock = &SystemClock::shared();
    // Builds the Gmail service of real accounts; the default one when empty (tests use a stand-in).
    AccountRoutingGmailService::RealServiceFactory gmailFactory = {};
};

// The application state of the process, on the GUI thread: builds the owner of each part and
// the sync and summary controllers, and hands them out. The user actions reach the owners only
// through the parts of UserActionsState, and the controllers, made on first use, through the
// parts of theirs.
class LaunchStatus final : public QObject {
    Q_OBJECT

public:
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
    Desktop& desktop() { return desktop_; }
    const Desktop& desktop() const { return desktop_; }
    ActionRequests& actionRequests() { return actionRequests_; }
    const ActionRequests& actionRequests() const { return actionRequests_; }
    NotificationFixes& notificationFixes() { return notificationFixes_; }
    SnapshotReads& snapshotReads() { return snapshotReads_; }
    const SnapshotReads& snapshotReads() const { return snapshotReads_; }
    MailLists& mailLists() { return mailLists_; }
    const MailLists& mailLists() const { return mailLists_; }
    LaunchWork& launchWork() { return launchWork_; }
    const LaunchWork& launchWork() const { return launchWork_; }

    // Made on first use over the owners they reach, which they hold by reference.
    SyncController& sync();
    SummarizationController& summarization();
    SyncControllerState syncControllerState();
    SummarizationState summarizationState();

private:
    AppSettings& settings_;
    WorkerPool& workers_;
    Environment environment_;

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
    LaunchWork launchWork_;
    Desktop desktop_;
    NotificationFixes notificationFixes_;
    // Last, so the actions go before the state they reach.
    ActionRequests actionRequests_;
};

} // namespace corvane
