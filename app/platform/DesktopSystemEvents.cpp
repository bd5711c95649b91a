/*
 * Turns three desktop sources, logind's sleep signal, the application's state and the network's
 * reachability, into calls on one set of handlers. observe stores the handlers and makes the
 * connections a single time; the connected slot and lambdas read handlers_ when an event arrives,
 * so a later observe redirects events without connecting again. The network path is also reported
 * once without a change, through the event loop after observe has returned.
 */
#include "app/platform/DesktopSystemEvents.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QNetworkInformation>

namespace corvane {

namespace {

SystemEvents::PathStatus pathStatus(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
    // A backend that cannot tell leaves Corvane online.
    case QNetworkInformation::Reachability::Unknown:
        return SystemEvents::PathStatus::satisfied;
    case QNetworkInformation::Reachability::Disconnected:
        return SystemEvents::PathStatus::unsatisfied;
    // A network without confirmed internet access is told apart from a plain disconnection.
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return SystemEvents::PathStatus::requiresConnection;
    }
    // Reached only by a value outside the enumerators above; it counts as online, like Unknown.
    return SystemEvents::PathStatus::satisfied;
}

} // namespace

DesktopSystemEvents::DesktopSystemEvents(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), systemBus_(std::move(systemBus)) {}

void DesktopSystemEvents::observe(Handlers handlers) {
    handlers_ = std::move(handlers);
    // Handlers without woke are stored but start nothing. Once connected, later calls only replace
    // the handlers, since connecting again would deliver each event twice.
    if (watching_ || !handlers_.woke) {
        return;
    }
    watching_ = true;
    if (systemBus_.isConnected()) {
        // By the well-known name, so only logind itself is heard.
        systemBus_.connect(logindService, logindPath, logindInterface, "PrepareForSleep", this,
                           SLOT(onPrepareForSleep(bool)));
    }
    // The cast yields null for a plain QCoreApplication, which has no activation state.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive && handlers_.activated) {
                        handlers_.activated();
                    }
                });
    }
    watchNetwork();
}

void DesktopSystemEvents::watchNetwork() {
    // The backend must be loaded before instance() is used, which is null until then.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return;
    }
    QNetworkInformation* information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (handlers_.pathChanged) {
                    handlers_.pathChanged(pathStatus(reachability));
                }
            });
    // Like a path monitor, report the current path once after starting.
    QMetaObject::invokeMethod(
        this,
        [this, information] {
            if (handlers_.pathChanged) {
                handlers_.pathChanged(pathStatus(information->reachability()));
            }
        },
        Qt::QueuedConnection);
}

void DesktopSystemEvents::onPrepareForSleep(bool sleeping) {
    // true: going to sleep; false: woken up.
    if (!sleeping && handlers_.woke) {
        handlers_.woke();
    }
}

} // namespace corvane
