#pragma once

#include "app/platform/TrayIcon.h"

namespace corvane {

// A tray for tests: available or not as told, and remembers what it was asked to show.
class FakeTrayIcon final : public TrayIcon {
    Q_OBJECT

public:
    explicit FakeTrayIcon(bool available = true, QObject* parent = nullptr)
        : TrayIcon(parent), available(available) {}

    bool isAvailable() const override { return available; }
    void setVisible(bool shown) override { visible = shown; }
    bool isVisible() const override { return visible; }
    void setToolTip(const QString& text) override { toolTip = text; }
    void setIcon(const QIcon& shown) override { icon = shown; }
    void setMenu(QMenu* shown) override { menu = shown; }

    void click() { Q_EMIT activated(); }

    bool available;
    bool visible = false;
    QString toolTip;
    QIcon icon;
    QMenu* menu = nullptr;
};

} // namespace corvane
