#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace corvane::testing {

// An org.freedesktop.Notifications server on a test's bus: records what it is asked, can hold
// back its answers to Notify, and can answer with the wrong types.
class NotificationServerStandIn final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notified {
        uint id;
        QString summary;
        QString body;
        QStringList actions;
    };

    explicit NotificationServerStandIn(QDBusConnection connection, QStringList capabilities);
    ~NotificationServerStandIn() override;

    bool registered() const { return registered_; }
    // Holds the next Notify answers until `answerHeld`.
    bool holdAnswers = false;
    void answerHeld();
    // Answers Notify and GetServerInformation with a text instead of their types.
    bool answerGarbage = false;

    void emitActionInvoked(uint id, const QString& action);

    std::vector<Notified> notified;
    std::vector<uint> closed;

public Q_SLOTS:
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);

private:
    QDBusConnection connection_;
    QStringList capabilities_;
    bool registered_ = false;
    uint nextId_ = 41;
    std::vector<std::pair<QDBusMessage, uint>> held_;
};

} // namespace corvane::testing
