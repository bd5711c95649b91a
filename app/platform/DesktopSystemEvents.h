#pragma once

#include "app/platform/SystemEvents.h"

#include <QDBusConnection>
#include <QObject>

namespace corvane {

// The Linux desktop's system events: waking from sleep is logind's PrepareForSleep(false) on
// the system bus (or the connection given), activation is the application becoming active, and
// the network path is QNetworkInformation's reachability. Without logind or a network backend
// those events never come; nothing is reported as an error, and Corvane counts as online.
class DesktopSystemEvents final : public QObject, public SystemEvents {
    Q_OBJECT

public:
    explicit DesktopSystemEvents(QDBusConnection systemBus = QDBusConnection::systemBus(),
                                 QObject* parent = nullptr);

    void observe(Handlers handlers) override;

    static constexpr const char* logindService = "org.freedesktop.login1";
    static constexpr const char* logindPath = "/org/freedesktop/login1";
    static constexpr const char* logindInterface = "org.freedesktop.login1.Manager";

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    void watchNetwork();

    QDBusConnection systemBus_;
    Handlers handlers_;
    bool watching_ = false;
};

} // namespace corvane
