#include "app/state/Notifications.h"

#include "app/state/SystemNotifications.h"

#include <QMetaMethod>
#include <QTimer>

#include <algorithm>

namespace corvane {

Notifications::Notifications(NotificationSources::Owners sources, Clock& clock)
    : sources_(sources), clock_(clock) {}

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
    const std::vector<SyncIssue> issues = sources_.syncIssues();
    NotificationCentre centre = notificationCentre_;
    centre.track(issues, clock_.now());
    setNotificationCentre(centre);
    auto candidates = sources_.withReachableFixes(centre.notifications(issues, clock_.now()));
    settler_.update(candidates, sources_.busySubjects(), clock_.now());
    publishSettledNotifications();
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
