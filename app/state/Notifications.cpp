#include "app/state/Notifications.h"

#include "app/state/Accounts.h"
#include "app/state/Downloads.h"
#include "app/state/FolderAccessRequest.h"
#include "app/state/OutputFolders.h"
#include "app/state/SignIn.h"
#include "app/state/SmartFolders.h"
#include "app/state/StorageState.h"
#include "app/state/Summaries.h"
#include "app/state/SyncStatus.h"
#include "app/state/SystemNotifications.h"
#include "core/sync/SyncIssues.h"

#include <QMetaMethod>
#include <QTimer>

#include <algorithm>

namespace corvane {

Notifications::Notifications(Sources sources, Clock& clock) : sources_(sources), clock_(clock) {}

void Notifications::postReport(const std::string& title, const std::optional<std::string>& detail,
                               const NotificationSubject& subject,
                               const std::optional<NotificationAction>& fix,
                               const std::optional<std::string>& key) {
    editNotificationCentre(
        [&](NotificationCentre& centre) { centre.report(title, detail, subject, fix, key, clock_.now()); });
}

void Notifications::dismissReport(const std::string& id) {
    editNotificationCentre([&](NotificationCentre& centre) { centre.resolve(id); });
}

void Notifications::rebuildOnChangesOf(std::initializer_list<QObject*> sources) {
    const QMetaMethod rebuild = metaObject()->method(metaObject()->indexOfMethod("scheduleRebuild()"));
    for (QObject* source : sources) {
        const QMetaObject& meta = *source->metaObject();
        for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
            const QMetaMethod method = meta.method(index);
            if (method.methodType() == QMetaMethod::Signal && method.name() != "notificationsChanged") {
                connect(source, method, this, rebuild);
            }
        }
    }
}

void Notifications::scheduleRebuild() {
    rebuildSoon_.request();
}

void Notifications::refreshNotifications() {
    const std::vector<SyncIssue> issues = currentSyncIssues();
    NotificationCentre centre = notificationCentre_;
    centre.track(issues, clock_.now());
    setNotificationCentre(centre);
    auto candidates = redirectReconnectFixes(centre.notifications(issues, clock_.now()));
    settler_.update(candidates, busyNotificationSubjects(), clock_.now());
    publishSettledNotifications();
}

std::vector<SyncIssue> Notifications::currentSyncIssues() const {
    if (!sources_.storage.storagePhase().isReady()) {
        return {};
    }
    ById<std::string> summaryErrors;
    for (const auto& [mappingId, error] : sources_.summaries.summarizeErrorByMapping()) {
        if (shouldReportSummarizeError(mappingId)) {
            summaryErrors.emplace(mappingId, error);
        }
    }
    return SyncIssues::build(sources_.accounts.accounts(), sources_.smartFolders.mappings(),
                             sources_.signIn.accountsNeedingReconnect(), accessRequestGroups(),
                             sources_.outputFolders.missingOutputFolderMappingIds(), summaryErrors,
                             sources_.syncStatus.persistentSyncFailureMappingIds());
}

// One group per pending access request, holding its Smart Folders in the request's order.
std::vector<std::vector<std::string>> Notifications::accessRequestGroups() const {
    std::vector<std::vector<std::string>> groups;
    for (const auto& request : pendingFolderAccessRequests(
             sources_.smartFolders.mappings(), sources_.outputFolders.outputFolderAccessNeededMappingIds(),
             sources_.outputFolders.outputFolderKeys())) {
        auto& ids = groups.emplace_back();
        for (const auto& mapping : request.mappings) {
            ids.push_back(mapping.id);
        }
    }
    return groups;
}

bool Notifications::shouldReportSummarizeError(const std::string& mappingId) const {
    if (sources_.summaries.summarizingMappingIds().contains(mappingId)) {
        return false;
    }
    const auto found = sources_.smartFolders.mapping(mappingId);
    return found && found->summarizePresetId.has_value();
}

std::vector<AppNotification>
Notifications::redirectReconnectFixes(std::vector<AppNotification> candidates) const {
    if (sources_.signIn.oauthClientId()) {
        return candidates;
    }
    for (auto& candidate : candidates) {
        if (candidate.action && candidate.action->type == NotificationAction::Type::reconnect) {
            candidate.action = NotificationAction::setUpGoogleClient();
        }
    }
    return candidates;
}

std::unordered_set<NotificationSubject> Notifications::busyNotificationSubjects() const {
    const SyncStatus& syncStatus = sources_.syncStatus;
    IdSet ids = syncStatus.syncingMappingIds();
    ids.insert(syncStatus.writingFilesMappingIds().begin(), syncStatus.writingFilesMappingIds().end());
    const auto& summarizing = sources_.summaries.summarizingMappingIds();
    ids.insert(summarizing.begin(), summarizing.end());
    const auto& evicting = sources_.downloads.evictingMappingIds();
    ids.insert(evicting.begin(), evicting.end());
    const auto& mappings = sources_.smartFolders.mappings();
    for (const auto& mapping : mappings) {
        if (mapping.status == toString(MappingStatus::syncing)) {
            ids.insert(mapping.id);
        }
    }
    std::unordered_set<NotificationSubject> busy;
    for (const auto& id : ids) {
        busy.insert(NotificationSubject::smartFolder(id));
    }
    for (const auto& mapping : mappings) {
        if (ids.contains(mapping.id)) {
            for (const auto& accountId : mapping.accountIds()) {
                busy.insert(NotificationSubject::account(accountId));
            }
        }
    }
    for (const auto& accountId : sources_.accounts.refreshingAccountIds()) {
        busy.insert(NotificationSubject::account(accountId));
    }
    return busy;
}

void Notifications::publishSettledNotifications() {
    setNotifications(settler_.settled());
    scheduleSettleTimer(settler_.nextDeadline());
    if (systemNotifications_) {
        systemNotifications_->sync(notifications_);
    }
}

void Notifications::scheduleSettleTimer(std::optional<TimePoint> deadline) {
    if (!settleTimer_) {
        settleTimer_ = new QTimer(this);
        settleTimer_->setSingleShot(true);
        settleTimer_->setTimerType(Qt::PreciseTimer);
        connect(settleTimer_, &QTimer::timeout, this, &Notifications::refreshNotifications);
    }
    settleTimer_->stop();
    if (!deadline) {
        return;
    }
    const auto wait = std::max<std::chrono::milliseconds>(
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock_.now()),
        std::chrono::milliseconds(50));
    settleTimer_->start(wait);
}

void Notifications::dismissNotification(const AppNotification& notification) {
    editNotificationCentre([&](NotificationCentre& centre) { centre.dismiss(notification.id); });
    settler_.forget(notification.id);
    publishSettledNotifications();
}

void Notifications::clearNotificationErrors() {
    editNotificationCentre([](NotificationCentre& centre) { centre.dismissAll(); });
    settler_.forgetErrors();
    publishSettledNotifications();
}

void Notifications::withdrawAccessRequests(const IdSet& mappingIds) {
    const auto settled = settler_.settled();
    for (const auto& entry : settled) {
        if (entry.isAccessRequest &&
            std::any_of(entry.mappingIds.begin(), entry.mappingIds.end(),
                        [&](const std::string& id) { return mappingIds.contains(id); })) {
            settler_.forget(entry.id);
        }
    }
    refreshNotifications();
}

namespace {

// The first kept notification that `preferred` accepts, else the first kept one.
template <class Keep, class Prefer>
std::optional<AppNotification> pick(const std::vector<AppNotification>& notifications, Keep keep,
                                    Prefer preferred) {
    const AppNotification* first = nullptr;
    for (const auto& notification : notifications) {
        if (!keep(notification)) {
            continue;
        }
        if (preferred(notification)) {
            return notification;
        }
        first = first ? first : &notification;
    }
    return first ? std::optional<AppNotification>(*first) : std::nullopt;
}

} // namespace

std::optional<AppNotification> Notifications::notificationForAccount(const std::string& accountId) const {
    return pick(
        notifications_,
        [&](const AppNotification& notification) {
            return notification.subject == NotificationSubject::account(accountId);
        },
        [](const AppNotification& notification) { return notification.isDismissible(); });
}

std::optional<AppNotification> Notifications::notificationForSmartFolder(const std::string& mappingId) const {
    return pick(
        notifications_,
        [&](const AppNotification& notification) {
            const auto& ids = notification.mappingIds;
            return std::find(ids.begin(), ids.end(), mappingId) != ids.end();
        },
        [](const AppNotification& notification) { return !notification.isDismissible(); });
}

std::optional<AppNotification> Notifications::notificationAffecting(const MappingRecord& mapping) const {
    if (auto own = notificationForSmartFolder(mapping.id)) {
        return own;
    }
    for (const auto& accountId : mapping.accountIds()) {
        if (auto ofAccount = notificationForAccount(accountId)) {
            return ofAccount;
        }
    }
    return std::nullopt;
}

} // namespace corvane
