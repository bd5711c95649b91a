#include "app/ui/shell/MenuBarItem.h"

#include "app/platform/TrayIcon.h"
#include "app/state/MenuBarModel.h"

namespace corvane {

MenuBarItem::MenuBarItem(TrayIcon& tray, MenuBarModel& model, AppUpdater& updater,
                         MenuBarMenu::Commands commands, QObject* parent)
    : QObject(parent), tray_(tray), model_(model), menu_(model, updater, std::move(commands)) {
    tray_.setMenu(menu_.menu());
    connect(&model_, &MenuBarModel::snapshotChanged, this, &MenuBarItem::showStatus);
    showStatus();
}

void MenuBarItem::showStatus() {
    const MenuBarStatus& status = model_.snapshot().status;
    tray_.setIcon(images_.statusItemImage(status.badge()));
    tray_.setToolTip(QString::fromStdString(status.accessibilityLabel()));
}

} // namespace corvane
