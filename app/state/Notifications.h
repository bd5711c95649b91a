#pragma once

#include "app/state/CoalescedCall.h"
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
#include <unordered_set>
#include <vector>

class QTimer;

namespace corvane {

class Accounts;
class Downloads;
class OutputFolders;
class SignIn;
class SmartFolders;
class StorageState;
class Summaries;
class SyncStatus;
class SystemNotifications;

// The notification pipeline: sync issues (from what the other owners hold) and recorded errors
// through the centre, the fix adjustment and the settler into the published list, then the
// desktop's notifications. It reads the owners it is made with and never changes them.
class Notifications final : public QObject, public StateReports, public StateNotifications {
    Q_OBJECT

public:
    using TimePoint = std::chrono::system_clock::time_point;

    struct Sources {
        const StorageState& storage;
        const Accounts& accounts;
        const SignIn& signIn;
        const SmartFolders& smartFolders;
        const OutputFolders& outputFolders;
        const SyncStatus& syncStatus;
        const Downloads& downloads;
        const Summaries& summaries;
    };
    Notifications(Sources sources, Clock& clock);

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
    SystemNotifications* systemNotifications() const { return systemNotifications_; }

    std::vector<SyncIssue> currentSyncIssues() const;
    std::unordered_set<NotificationSubject> busyNotificationSubjects() const;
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
    std::vector<AppNotification> redirectReconnectFixes(std::vector<AppNotification> candidates) const;
    bool shouldReportSummarizeError(const std::string& mappingId) const;
    std::vector<std::vector<std::string>> accessRequestGroups() const;

    Sources sources_;
    Clock& clock_;
    NotificationSettler settler_{std::chrono::duration<double>(2.0), std::chrono::duration<double>(1.5)};
    CoalescedCall rebuildSoon_{this, [this] { refreshNotifications(); }};
    QTimer* settleTimer_ = nullptr;
    SystemNotifications* systemNotifications_ = nullptr;
};

} // namespace corvane
