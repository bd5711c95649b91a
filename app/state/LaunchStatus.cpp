#include "app/state/LaunchStatus.h"

#include "app/state/AppSettings.h"
#include "app/state/StartTask.h"
#include "app/state/SummarizationController.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/rules/LabelThreadCountCache.h"
#include "core/storage/LabelRepository.h"

#include <QMetaMethod>
#include <QPointer>

#include <algorithm>
#include <initializer_list>

namespace corvane {

LaunchStatus::LaunchStatus(AppSettings& settings, WorkerPool& workers, std::shared_ptr<TokenStore> tokenStore,
                           Environment environment, QObject* parent)
    : QObject(parent), settings_(settings), workers_(workers), environment_(std::move(environment)),
      tokenStore_(std::move(tokenStore)),
      gmailService_(std::make_shared<AccountRoutingGmailService>(tokenStore_, environment_.gmailFactory)),
      syncStatus_(settings_), summaries_(workers_) {
    // Before anyone else hears of a new database.
    connect(&storage_, &StorageState::databaseChanged, this, &LaunchStatus::followDatabase);
    refreshNotifications();
    observeForNotifications();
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

namespace {

// The cache and the Gmail service it asks, kept alive together by whoever holds the cache.
struct CountsWithGmail {
    CountsWithGmail(std::shared_ptr<AccountRoutingGmailService> service, Clock& clock)
        : gmail(std::move(service)), cache(*gmail, std::chrono::duration<double>(300), clock) {}
    std::shared_ptr<AccountRoutingGmailService> gmail;
    LabelThreadCountCache cache;
};

} // namespace

QCoro::Task<std::map<std::string, std::int64_t>>
LaunchStatus::labelThreadCounts(std::string accountId, std::vector<std::string> labelIds) {
    if (!labelThreadCounts_) {
        auto owned = std::make_shared<CountsWithGmail>(gmailService_, *environment_.clock);
        labelThreadCounts_ = std::shared_ptr<LabelThreadCountCache>(owned, &owned->cache);
    }
    // The worker keeps the cache, and the Gmail service it asks, for as long as it runs.
    return workers_.runWaiting(
        [cache = labelThreadCounts_, stop = workers_.quitting(), accountId = std::move(accountId),
         labelIds = std::move(labelIds)] { return cache->counts(accountId, labelIds, stop); });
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
        .reports = *this,
        .notifications = *this,
        .reload = *this,
        .accounts = *this,
        .signIn = *this,
        .smartFolders = *this,
        .folderAccess = *this,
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
    auto accounts = accounts_;
    std::erase_if(accounts, [&](const AccountRecord& listed) { return listed.id == account.id; });
    accounts.push_back(account);
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const AccountRecord& a, const AccountRecord& b) { return a.email < b.email; });
    auto labelsByAccount = labelsByAccount_;
    labelsByAccount[account.id] = LabelRepository::sortedForDisplay(labels);

    accountsReadApplied_ = ++accountsReadsStarted_;
    publishedAccountsCount_.reset();
    setAccounts(std::move(accounts));
    setLabelsByAccount(std::move(labelsByAccount));
    sync().reconcileAccounts(accounts_);
}

std::optional<std::string> LaunchStatus::installedClientId(const StoragePaths& paths) {
    try {
        if (const auto& installed = GoogleOAuthClients::load(paths).installed) {
            return installed->clientId;
        }
    } catch (const std::exception&) {
        // An unreadable or malformed client file is no client; the settings view says why.
    }
    return std::nullopt;
}

QCoro::Task<> LaunchStatus::refreshOAuthClientId(StoragePaths paths) {
    QPointer<LaunchStatus> self(this);
    const std::int64_t token = ++clientIdReadsStarted_;
    auto reading = workers_.run([paths = std::move(paths)] { return installedClientId(paths); });
    std::optional<std::string> clientId = co_await std::move(reading);
    if (!self || token < clientIdReadApplied_) {
        co_return;
    }
    clientIdReadApplied_ = token;
    setOauthClientId(std::move(clientId));
}

void LaunchStatus::postReport(const std::string& title, const std::optional<std::string>& detail,
                              const NotificationSubject& subject,
                              const std::optional<NotificationAction>& fix,
                              const std::optional<std::string>& key) {
    editNotificationCentre(
        [&](NotificationCentre& centre) { centre.report(title, detail, subject, fix, key, clock().now()); });
}

void LaunchStatus::dismissReport(const std::string& id) {
    editNotificationCentre([&](NotificationCentre& centre) { centre.resolve(id); });
}

void LaunchStatus::observeForNotifications() {
    // Every change signal but the list's own queues one rebuild, after the change has completed.
    const QMetaMethod rebuild =
        metaObject()->method(metaObject()->indexOfMethod("scheduleNotificationRebuild()"));
    for (QObject* source :
         std::initializer_list<QObject*>{this, &storage_, &summaries_, &downloads_, &syncStatus_}) {
        const QMetaObject& meta = *source->metaObject();
        for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
            const QMetaMethod method = meta.method(index);
            if (method.methodType() == QMetaMethod::Signal && method.name() != "notificationsChanged") {
                connect(source, method, this, rebuild);
            }
        }
    }
}

void LaunchStatus::scheduleNotificationRebuild() {
    notificationRebuildSoon_.request();
}

} // namespace corvane
