#include "app/platform/SystemTrayIcon.h"

#include <QIcon>

namespace corvane {

SystemTrayIcon::SystemTrayIcon(QObject* parent) : TrayIcon(parent) {
    icon_.setIcon(QIcon::fromTheme("mail-send-receive", QIcon::fromTheme("mail-message")));
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            Q_EMIT activated();
        }
    });
}

} // namespace corvane
