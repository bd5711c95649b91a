#pragma once

#include "app/state/CoalescedCall.h"
#include "app/state/NotificationSources.h"
#include "app/state/Observed.h"
#include "app/state/UserActionState.h"
#include "core/model/Records.h"
#include "core/notify/AppNotification.h"
#include "core/notify/NotificationCentre.h"
#include "core/notify/NotificationSettler.h"
#include "core/notify/SyncIssue.h"
#include "core/platform/Clock.h"

#include <QObject>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace corvane {

class SystemNotifications;

// The notification pipeline: sync issues (from what the other owners hold, read by its
// sources) and recorded errors through the centre, the fix adjustment and the settler into the
// published list, then the desktop's notifications.
class Notifications final : public QObject, public StateReports, public StateNotifications {
    Q_OBJECT

public:
    using TimePoint = std::chrono::system_clock::time_point;

    Notifications(NotificationSources::Owners sources, Clock& clock);

    CORVANE_OBSERVED_EDITED(NotificationCentre, notificationCentre, NotificationCentre)
    CORVANE_OBSERVED_EDITED(std::vector<AppNotification>, notifications, Notifications)

public:
    void editNotificationCentre(const std::function<void(NotificationCentre&)>& edit) override {
        editNotificationCentre<>(edit);
    }
    NotificationSettler& notificationSettler() override { return settler_; }
    void postReport(const std::string& title, const std::optional<std::string>& detail,
                    const NotificationSubject& subject, const std::optional<NotificationAction>& fix,
                    const std::optional<std::string>& key) override;
    void dismissReport(const std::string& id) override;
    // Rebuilds `notifications`; runs once after each burst of changes to the state.
    void refreshNotifications() override;
    // Every change signal of these objects but the list's own queues one rebuild, after the
    // change has completed.
    void rebuildOnChangesOf(std::initializer_list<QObject*> sources);

    // The desktop's notifications, which follow the list; none in plain state tests.
    void setSystemNotifications(SystemNotifications* notifications) { systemNotifications_ = notifications; }

    const NotificationSources& sources() const { return sources_; }
    void publishSettledNotifications();
    void dismissNotification(const AppNotification& notification);
    void clearNotificationErrors();
    void withdrawAccessRequests(const IdSet& mappingIds);

    std::optional<AppNotification> notificationForAccount(const std::string& accountId) const;
    std::optional<AppNotification> notificationForSmartFolder(const std::string& mappingId) const;
    std::optional<AppNotification> notificationAffecting(const MappingRecord& mapping) const;

Q_SIGNALS:
    void notificationCentreChanged();
    void notificationsChanged();

private Q_SLOTS:
    void scheduleRebuild();

private:
    void scheduleSettleTimer(std::optional<TimePoint> deadline);

    NotificationSources sources_;
    Clock& clock_;
    NotificationSettler settler_{std::chrono::duration<double>(2.0), std::chrono::duration<double>(1.5)};
    CoalescedCall rebuildSoon_{this, [this] { refreshNotifications(); }};
    QTimer* settleTimer_ = nullptr;
    SystemNotifications* systemNotifications_ = nullptr;
};

} // namespace corvane
