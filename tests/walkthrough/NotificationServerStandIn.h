#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace corvane::testing {

// The desktop's notification server on a private session bus, recording every notification.
class NotificationServerStandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString summary;
        QString body;
        QStringList actions;
    };

    // Claims org.freedesktop.Notifications on the bus at `address`; throws when it cannot.
    explicit NotificationServerStandIn(const QString& busAddress);
    ~NotificationServerStandIn() override;

    const std::vector<Shown>& shown() const { return shown_; }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
    void CloseNotification(uint id);

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);

private:
    QDBusConnection connection_;
    std::vector<Shown> shown_;
};

} // namespace corvane::testing
