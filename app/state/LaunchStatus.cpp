/*
 * Owns the parts of the application state and wires them to one another. Parts that exist from the
 * start are handed over directly, while the sync and summarization controllers are created on
 * first use and reached through lambdas. The three state functions gather what the user actions
 * and the two controllers work with.
 */
#include "app/state/LaunchStatus.h"

#include "app/state/AppSettings.h"
#include "app/state/CommandLineToolPlaces.h"
#include "app/state/StateActions.h"
#include "app/state/SummarizationController.h"
#include "app/state/SyncController.h"
#include "app/state/UserActionState.h"
#include "app/state/WorkerPool.h"

#include <memory>
#include <utility>

namespace corvane {

// The environment is moved into its member, so the other initializers read environment_ and not
// the emptied parameter; its clock is dereferenced here and must not be null. The lambdas capture
// this and look things up when called, so a part must not call them while it is being constructed.
// Snapshot reads get summarization_.get(), which may be null, so that a read does not create the
// controller.
LaunchStatus::LaunchStatus(AppSettings& settings, WorkerPool& workers, std::shared_ptr<TokenStore> tokenStore,
                           Environment environment, QObject* parent)
    : QObject(parent), settings_(settings), workers_(workers), environment_(std::move(environment)),
      signIn_(std::move(tokenStore), environment_.gmailFactory, workers_, *environment_.clock),
      syncStatus_(settings_), summaries_(workers_), mailLists_(storage_, workers_),
      notifications_(
          {storage_, accounts_, signIn_, smartFolders_, outputFolders_, syncStatus_, downloads_, summaries_},
          *environment_.clock),
      snapshotReads_(
          {storage_, accounts_, smartFolders_, outputFolders_, downloads_, summaries_, notifications_,
           mailLists_},
          {[this]() -> SyncController& { return sync(); }, [this] { return summarization_.get(); }}, workers_,
          *environment_.clock),
      launchWork_(
          {storage_, signIn_, accounts_, smartFolders_, notifications_, snapshotReads_},
          {[this]() -> SyncController& { return sync(); },
           [this]() -> SummarizationController& { return summarization(); },
           [this] { return actionRequests_.actions(); },
           [this]() -> const CommandLineToolPlaces& { return desktop_.shellServices().commandLineTool; }},
          workers_, environment_.variables),
      notificationFixes_({notifications_, accounts_, smartFolders_, launchWork_, actionRequests_, desktop_},
                         [this]() -> SummarizationController& { return summarization(); }),
      actionRequests_(signIn_, accounts_, *environment_.clock) {
    // The first build is made directly, and later ones follow from changes of the objects listed
    // next. A further object that notifications are derived from has to join that list for its
    // changes to count.
    notifications_.refreshNotifications();
    notifications_.rebuildOnChangesOf({&mailLists_, &notifications_, &accounts_, &signIn_, &smartFolders_,
                                       &outputFolders_, &storage_, &summaries_, &downloads_, &syncStatus_});
}

LaunchStatus::~LaunchStatus() {
    // Before the controllers and actions the waiters resume into go.
    snapshotReads_.answerWaiters();
}

// Tests the members instead of calling sync() and summarization(), which would create a controller
// merely to stop it.
void LaunchStatus::requestStops() {
    if (sync_) {
        sync_->requestStop();
    }
    if (auto* actions = actionRequests_.actions()) {
        actions->requestStops();
    }
    if (summarization_) {
        summarization_->cancelRunning();
    }
}

// The bundle names this object as its lifetime, since what it carries belongs to it. The
// notifications member fills two roles, taking reports and being the notifications.
UserActionsState LaunchStatus::userActionsState() {
    return UserActionsState{
        .lifetime = this,
        .workers = workers_,
        .clock = *environment_.clock,
        .settings = settings_,
        .ports = actionRequests_.userActionPorts(),
        .storage = storage_,
        .reports = notifications_,
        .notifications = notifications_,
        .reload = snapshotReads_,
        .accounts = accounts_,
        .signIn = signIn_,
        .smartFolders = smartFolders_,
        .folderAccess = outputFolders_,
        .syncStatus = syncStatus_,
        .downloads = downloads_,
    };
}

// Summarization is passed as a lambda because the two controllers refer to each other: calling
// summarization() here would be harmless only until its own state called sync() in turn, which
// would find sync_ still null and recurse without end. System events and actions are also looked
// up at each call, so a value set after the controller was made is still seen, and either may be
// null.
SyncControllerState LaunchStatus::syncControllerState() {
    return SyncControllerState{
        .workers = workers_,
        .clock = *environment_.clock,
        .settings = settings_,
        .storage = storage_,
        .accounts = accounts_,
        .signIn = signIn_,
        .smartFolders = smartFolders_,
        .outputFolders = outputFolders_,
        .syncStatus = syncStatus_,
        .notifications = notifications_,
        .snapshotReads = snapshotReads_,
        .summarization = [this]() -> SummarizationController& { return summarization(); },
        .systemEvents = [this] { return desktop_.systemEvents(); },
        .actions = [this] { return actionRequests_.actions(); },
    };
}

// Mirrors the sync state, with sync() deferred in the same way, so creating this controller does
// not create the other.
SummarizationState LaunchStatus::summarizationState() {
    return SummarizationState{
        .workers = workers_,
        .clock = *environment_.clock,
        .storage = storage_,
        .signIn = signIn_,
        .smartFolders = smartFolders_,
        .summaries = summaries_,
        .notifications = notifications_,
        .snapshotReads = snapshotReads_,
        .sync = [this]() -> SyncController& { return sync(); },
        .actions = [this] { return actionRequests_.actions(); },
    };
}

// The member is assigned only after the constructor returns, so a SyncController that called back
// into sync() while being constructed would start a second one. Later calls return the same
// object.
SyncController& LaunchStatus::sync() {
    if (!sync_) {
        sync_ = std::make_unique<SyncController>(syncControllerState());
    }
    return *sync_;
}

SummarizationController& LaunchStatus::summarization() {
    if (!summarization_) {
        summarization_ = std::make_unique<SummarizationController>(summarizationState());
    }
    return *summarization_;
}

} // namespace corvane
