#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;

namespace corvane {

// Stands in for the menu-bar status item: an item in the desktop's system tray.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The desktop shows tray items at all.
    virtual bool isAvailable() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setIcon(const QIcon& icon) = 0;
    // The menu the item opens; the caller keeps it alive while it is set.
    virtual void setMenu(QMenu* menu) = 0;

Q_SIGNALS:
    // The user clicked the item.
    void activated();
};

} // namespace corvane
