#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace corvane::testing {

// A dbus-daemon of its own for one test, and connections to it by name.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }
    // A new connection to the bus under a name of its own.
    QDBusConnection connect(const QString& name);

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace corvane::testing
