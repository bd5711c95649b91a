#include "tests/walkthrough/NotificationServerStandIn.h"

#include "tests/walkthrough/AppDriver.h"

#include <QDBusError>

namespace corvane::testing {

namespace {
constexpr const char* connectionName = "walkthrough-notifications";
}

NotificationServerStandIn::NotificationServerStandIn(const QString& busAddress)
    : connection_(QDBusConnection::connectToBus(busAddress, connectionName)) {
    if (!connection_.isConnected() ||
        !connection_.registerObject("/org/freedesktop/Notifications", this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !connection_.registerService("org.freedesktop.Notifications")) {
        throw WalkthroughFailure("could not serve org.freedesktop.Notifications on the private bus: " +
                                 connection_.lastError().message().toStdString());
    }
}

NotificationServerStandIn::~NotificationServerStandIn() {
    connection_.unregisterService("org.freedesktop.Notifications");
    connection_.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus(connectionName);
}

uint NotificationServerStandIn::Notify(const QString&, uint, const QString&, const QString& summary,
                                       const QString& body, const QStringList& actions, const QVariantMap&,
                                       int) {
    shown_.push_back({summary, body, actions});
    return static_cast<uint>(shown_.size());
}

QStringList NotificationServerStandIn::GetCapabilities() {
    return {"actions", "body"};
}

QString NotificationServerStandIn::GetServerInformation(QString& vendor, QString& version,
                                                        QString& specVersion) {
    vendor = "Corvane walkthrough";
    version = "1";
    specVersion = "1.2";
    return "walkthrough-notifications";
}

void NotificationServerStandIn::CloseNotification(uint id) {
    Q_EMIT NotificationClosed(id, 3);
}

} // namespace corvane::testing
