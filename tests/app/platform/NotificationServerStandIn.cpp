#include "tests/app/platform/NotificationServerStandIn.h"

namespace corvane::testing {

namespace {
const char* path = "/org/freedesktop/Notifications";
const char* interface = "org.freedesktop.Notifications";
} // namespace

NotificationServerStandIn::NotificationServerStandIn(QDBusConnection connection, QStringList capabilities)
    : connection_(std::move(connection)), capabilities_(std::move(capabilities)) {
    registered_ = connection_.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
                  connection_.registerService(interface);
}

NotificationServerStandIn::~NotificationServerStandIn() {
    connection_.unregisterService(interface);
    connection_.unregisterObject(path);
}

QStringList NotificationServerStandIn::GetCapabilities() {
    return capabilities_;
}

QString NotificationServerStandIn::GetServerInformation(QString& vendor, QString& version,
                                                        QString& specVersion) {
    if (answerGarbage) {
        setDelayedReply(true);
        connection_.send(message().createReply(QVariantList{QStringLiteral("garbage")}));
        return {};
    }
    vendor = "Tests";
    version = "1";
    specVersion = "1.2";
    return "stand-in";
}

uint NotificationServerStandIn::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                       const QString& summary, const QString& body,
                                       const QStringList& actions, const QVariantMap& hints, int timeout) {
    static_cast<void>(appName);
    static_cast<void>(appIcon);
    static_cast<void>(hints);
    static_cast<void>(timeout);
    const uint id = replacesId != 0 ? replacesId : nextId_++;
    notified.push_back({id, summary, body, actions});
    if (answerGarbage) {
        setDelayedReply(true);
        connection_.send(message().createReply(QVariantList{QStringLiteral("not an id")}));
        return 0;
    }
    if (holdAnswers) {
        setDelayedReply(true);
        held_.emplace_back(message(), id);
        return 0;
    }
    return id;
}

void NotificationServerStandIn::answerHeld() {
    for (const auto& [call, id] : held_) {
        connection_.send(call.createReply(QVariantList{QVariant::fromValue(id)}));
    }
    held_.clear();
}

void NotificationServerStandIn::CloseNotification(uint id) {
    closed.push_back(id);
}

void NotificationServerStandIn::emitActionInvoked(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, "ActionInvoked");
    signal << id << action;
    connection_.send(signal);
}

} // namespace corvane::testing
