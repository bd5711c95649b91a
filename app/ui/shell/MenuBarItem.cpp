#include "app/ui/shell/MenuBarItem.h"

#include "app/platform/TrayIcon.h"
#include "app/state/MenuBarModel.h"

#include <QCoreApplication>
#include <QEvent>

namespace corvane {

MenuBarItem::MenuBarItem(TrayIcon& tray, MenuBarModel& model, AppUpdater& updater,
                         MenuBarMenu::Commands commands, QObject* parent)
    : QObject(parent), tray_(tray), model_(model), menu_(model, updater, std::move(commands)) {
    tray_.setMenu(menu_.menu());
    connect(&model_, &MenuBarModel::snapshotChanged, this, &MenuBarItem::showStatus);
    qApp->installEventFilter(this);
    showStatus();
}

bool MenuBarItem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qApp) {
        // A new icon object: the tray renders it again rather than keeping the old picture.
        images_.forgetIcons();
        showStatus();
    }
    return QObject::eventFilter(watched, event);
}

void MenuBarItem::showStatus() {
    const MenuBarStatus& status = model_.snapshot().status;
    tray_.setIcon(images_.statusItemImage(status.badge()));
    tray_.setToolTip(QString::fromStdString(status.accessibilityLabel()));
}

} // namespace corvane
