#pragma once

#include "app/platform/DesktopNotifier.h"
#include "core/notify/AppNotification.h"
#include "core/notify/SystemNotificationLedger.h"
#include "core/platform/Clock.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>
#include <vector>

namespace corvane {

class LaunchStatus;

// Brings the desktop's notifications in step with the settled list, as the ledger plans it,
// and turns clicks on them back into navigation and fixes. One per process, made in main;
// nothing is posted or withdrawn during the first five seconds after it was made.
class SystemNotifications final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds startHold{5};
    // After no notification server answered: how long until it is asked again.
    static constexpr std::chrono::seconds serverRetryInterval{60};

    SystemNotifications(DesktopNotifier& notifier, Clock& clock, QObject* parent = nullptr);

    // Listens for clicks and arms the start hold's refresh.
    void start(LaunchStatus& state);
    void sync(const std::vector<AppNotification>& notifications);
    void handleNotificationResponse(const std::string& id, const std::string& action);

    static DesktopNotifier::Request makeRequest(const AppNotification& notification);
    const SystemNotificationLedger& ledger() const { return ledger_; }

Q_SIGNALS:
    void authorizationAnswered();

private:
    QCoro::Task<> add(std::vector<DesktopNotifier::Request> requests);
    QCoro::Task<bool> authorizationGranted();

    DesktopNotifier& notifier_;
    Clock& clock_;
    QPointer<LaunchStatus> launchStatus_;
    SystemNotificationLedger ledger_;
    std::optional<bool> authorization_;
    // When no server answered, the time from which it is asked again.
    std::optional<Clock::TimePoint> askAgainAt_;
    bool askingAuthorization_ = false;
    Clock::TimePoint startedAt_;
};

} // namespace corvane
