#pragma once

#include "app/platform/TrayIcon.h"

#include <QSystemTrayIcon>

namespace corvane {

// The tray item through Qt's system tray (the StatusNotifierItem protocol on current desktops).
class SystemTrayIcon final : public TrayIcon {
    Q_OBJECT

public:
    explicit SystemTrayIcon(QObject* parent = nullptr);

    bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void setVisible(bool visible) override { icon_.setVisible(visible); }
    bool isVisible() const override { return icon_.isVisible(); }
    void setToolTip(const QString& text) override { icon_.setToolTip(text); }
    void setIcon(const QIcon& icon) override { icon_.setIcon(icon); }
    void setMenu(QMenu* menu) override { icon_.setContextMenu(menu); }

    QSystemTrayIcon& icon() { return icon_; }

private:
    QSystemTrayIcon icon_;
};

} // namespace corvane
