#include "app/state/LaunchStatus.h"

#include "app/state/AppSettings.h"
#include "app/state/StartTask.h"
#include "app/state/SummarizationController.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "core/storage/LabelRepository.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

LaunchStatus::LaunchStatus(AppSettings& settings, WorkerPool& workers, std::shared_ptr<TokenStore> tokenStore,
                           Environment environment, QObject* parent)
    : QObject(parent), settings_(settings), workers_(workers), environment_(std::move(environment)),
      signIn_(std::move(tokenStore), environment_.gmailFactory, workers_, *environment_.clock),
      syncStatus_(settings_), summaries_(workers_),
      notifications_(
          {storage_, accounts_, signIn_, smartFolders_, outputFolders_, syncStatus_, downloads_, summaries_},
          *environment_.clock) {
    // Before anyone else hears of a new database.
    connect(&storage_, &StorageState::databaseChanged, this, &LaunchStatus::followDatabase);
    notifications_.refreshNotifications();
    notifications_.rebuildOnChangesOf({this, &notifications_, &accounts_, &signIn_, &smartFolders_,
                                       &outputFolders_, &storage_, &summaries_, &downloads_, &syncStatus_});
}

LaunchStatus::~LaunchStatus() {
    // Whoever still waits for a read gets an empty result rather than a cancelled future.
    for (const auto& waiter : snapshotWaiters_) {
        waiter->addResult(RefreshResult{});
        waiter->finish();
    }
}

void LaunchStatus::followDatabase() {
    const auto& selections = storage_.selections();
    if (snapshotCache_ ? snapshotCache_->selections() == selections : !selections) {
        return;
    }
    snapshotCache_ = selections ? std::make_shared<SnapshotCache>(selections) : nullptr;
    publishedSnapshotCount_.reset();
    publishedAccountsCount_.reset();
}

void LaunchStatus::requestStops() {
    if (sync_) {
        sync_->requestStop();
    }
    if (actions_) {
        actions_->requestStops();
    }
    if (summarization_) {
        summarization_->cancelRunning();
    }
}

UserActionsState LaunchStatus::userActionsState() {
    return UserActionsState{
        .lifetime = this,
        .workers = workers_,
        .clock = *environment_.clock,
        .settings = settings_,
        .ports = userActionPorts_,
        .storage = storage_,
        .reports = notifications_,
        .notifications = notifications_,
        .reload = *this,
        .accounts = accounts_,
        .signIn = signIn_,
        .smartFolders = smartFolders_,
        .folderAccess = outputFolders_,
        .syncStatus = syncStatus_,
        .downloads = downloads_,
    };
}

SyncController& LaunchStatus::sync() {
    if (!sync_) {
        sync_ = std::make_unique<SyncController>(*this);
    }
    return *sync_;
}

SummarizationController& LaunchStatus::summarization() {
    if (!summarization_) {
        summarization_ = std::make_unique<SummarizationController>(*this);
    }
    return *summarization_;
}

void LaunchStatus::insertConnectedAccount(const AccountRecord& account,
                                          const std::vector<LabelRecord>& labels) {
    auto accounts = accounts_.accounts();
    std::erase_if(accounts, [&](const AccountRecord& listed) { return listed.id == account.id; });
    accounts.push_back(account);
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const AccountRecord& a, const AccountRecord& b) { return a.email < b.email; });
    auto labelsByAccount = accounts_.labelsByAccount();
    labelsByAccount[account.id] = LabelRepository::sortedForDisplay(labels);

    accountsReadApplied_ = ++accountsReadsStarted_;
    publishedAccountsCount_.reset();
    accounts_.setAccounts(std::move(accounts));
    accounts_.setLabelsByAccount(std::move(labelsByAccount));
    sync().reconcileAccounts(accounts_.accounts());
}

} // namespace corvane
