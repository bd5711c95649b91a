/*
 * Posts notifications over D-Bus and keeps in posted_ which server number belongs to which of
 * Corvane's ids. An entry is made before Notify is sent, gets its number from the reply, and is
 * dropped when the notification is withdrawn, closed or refused on its first post. connectToServer
 * should finish before post, because it fills capabilities_, which decides whether buttons are
 * sent and whether the body is escaped. Both coroutines check a QPointer after each wait, since
 * the object may be destroyed in between.
 */
#include "app/platform/FreedesktopNotifier.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>

namespace corvane {

namespace {

QDBusMessage methodCall(const char* method) {
    return QDBusMessage::createMethodCall(FreedesktopNotifier::service, FreedesktopNotifier::path,
                                          FreedesktopNotifier::interface, method);
}

// Whether the reply carries exactly the arguments of the given D-Bus signature.
bool hasSignature(const QDBusMessage& reply, const char* signature) {
    return reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String(signature);
}

// Gives the D-Bus error for an error reply; otherwise the reply had the wrong arguments, and their
// signature is named.
std::string describe(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return (reply.errorName() + ": " + reply.errorMessage()).toStdString();
    }
    return "unexpected answer of type \"" + reply.signature().toStdString() + "\"";
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
    // Subscribing by the well-known name makes the bus deliver only the server's own signals.
    connection_.connect(service, path, interface, "ActionInvoked", this,
                        SLOT(onActionInvoked(uint, QString)));
    connection_.connect(service, path, interface, "NotificationClosed", this,
                        SLOT(onNotificationClosed(uint, uint)));
}

QCoro::Task<bool> FreedesktopNotifier::connectToServer() {
    QPointer<FreedesktopNotifier> self(this);
    if (!connection_.isConnected()) {
        unavailableReason_ = "no session bus: " + connection_.lastError().message().toStdString();
        co_return false;
    }
    const QDBusMessage information = co_await connection_.asyncCall(methodCall("GetServerInformation"));
    if (!self) {
        co_return false;
    }
    if (!hasSignature(information, "ssss")) {
        unavailableReason_ = describe(information);
        co_return false;
    }
    const QDBusMessage capabilities = co_await connection_.asyncCall(methodCall("GetCapabilities"));
    if (!self) {
        co_return false;
    }
    // A server that fails to answer this still counts as connected; capabilities_ then keeps what
    // it held.
    if (hasSignature(capabilities, "as")) {
        capabilities_ = capabilities.arguments().value(0).toStringList();
    }
    co_return true;
}

QCoro::Task<std::optional<std::string>> FreedesktopNotifier::post(Request request) {
    QPointer<FreedesktopNotifier> self(this);
    QStringList actions;
    if (capabilities_.contains("actions")) {
        // The list alternates key and label: title T with fix title F gives default, T, fix, F.
        actions << defaultAction << QString::fromStdString(request.title);
        if (request.fixTitle) {
            actions << fixAction << QString::fromStdString(*request.fixTitle);
        }
    }
    QString body = QString::fromStdString(request.body.value_or(""));
    // Escaped only for a server that reads markup, where a bare ampersand or angle bracket could
    // garble the text; a plain-text server would show the escapes literally.
    if (capabilities_.contains("body-markup")) {
        body = body.toHtmlEscaped();
    }
    // Finds or creates the entry. If the id already has server number 7, 7 is sent and the server
    // replaces that notification; 0 asks for a new one.
    Posted& entry = posted_[request.id];
    const std::uint32_t replaces = entry.serverId.value_or(0);
    entry.withdrawn = false;

    QDBusMessage notify = methodCall("Notify");
    notify << QStringLiteral("Corvane") << replaces << QStringLiteral("dev.marrowby.Corvane")
           << QString::fromStdString(request.title) << body << actions
           << QVariantMap{{"desktop-entry", QStringLiteral("dev.marrowby.Corvane")}} << -1;
    const QDBusMessage reply = co_await connection_.asyncCall(notify);
    if (!self) {
        co_return std::nullopt;
    }
    // Looked up again because withdraw or a close signal may have erased the entry during the
    // wait, leaving the earlier reference dangling.
    const auto found = posted_.find(request.id);
    if (!hasSignature(reply, "u")) {
        // A refused replacement keeps its entry, since the earlier notification may still be
        // showing and must remain withdrawable.
        if (found != posted_.end() && !found->second.serverId) {
            posted_.erase(found);
        }
        co_return describe(reply);
    }
    const std::uint32_t serverId = reply.arguments().value(0).toUInt();
    // The entry was withdrawn or erased during the wait. The number to close is known only now, so
    // it is closed here, and the caller gets no error.
    if (found == posted_.end() || found->second.withdrawn) {
        close(serverId);
        if (found != posted_.end()) {
            posted_.erase(found);
        }
        co_return std::nullopt;
    }
    found->second.serverId = serverId;
    co_return std::nullopt;
}

void FreedesktopNotifier::withdraw(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        const auto found = posted_.find(id);
        if (found == posted_.end()) {
            continue;
        }
        if (found->second.serverId) {
            close(*found->second.serverId);
            posted_.erase(found);
        } else {
            // There is no number to close yet; the mark makes post close the notification once the
            // reply brings one.
            found->second.withdrawn = true;
        }
    }
}

void FreedesktopNotifier::close(std::uint32_t serverId) {
    QDBusMessage call = methodCall("CloseNotification");
    call << serverId;
    // A server that went away meanwhile has closed it already; nothing to report.
    connection_.asyncCall(call);
}

std::optional<std::string> FreedesktopNotifier::ourId(std::uint32_t serverId) const {
    for (const auto& [id, entry] : posted_) {
        // An entry still waiting for its first reply has no number, and an empty optional never
        // equals serverId.
        if (entry.serverId == serverId) {
            return id;
        }
    }
    return std::nullopt;
}

void FreedesktopNotifier::onActionInvoked(uint serverId, const QString& actionKey) {
    const auto id = ourId(serverId);
    // The signal may concern a notification that is not in posted_, such as another application's.
    if (!id || !actionHandler_) {
        return;
    }
    if (actionKey == QLatin1String(defaultAction) || actionKey == QLatin1String(fixAction)) {
        actionHandler_(*id, actionKey.toStdString());
    }
}

void FreedesktopNotifier::onNotificationClosed(uint serverId, uint reason) {
    static_cast<void>(reason);
    // Whatever the reason, the entry goes, so the next post of this id sends 0 and creates a new
    // notification. After withdraw has erased it, this does nothing.
    if (const auto id = ourId(serverId)) {
        posted_.erase(*id);
    }
}

} // namespace corvane
