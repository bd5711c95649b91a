#pragma once

#include "app/ui/shell/MenuBarIcon.h"
#include "app/ui/shell/MenuBarMenu.h"

#include <QObject>

namespace corvane {

class TrayIcon;

// The tray item: its badge image and spoken label follow the menu-bar model, and it opens the
// menu-bar menu.
class MenuBarItem final : public QObject {
    Q_OBJECT

public:
    MenuBarItem(TrayIcon& tray, MenuBarModel& model, AppUpdater& updater, MenuBarMenu::Commands commands,
                QObject* parent = nullptr);

    MenuBarMenu& menu() { return menu_; }
    MenuBarIconImages& images() { return images_; }

private:
    void showStatus();

    TrayIcon& tray_;
    MenuBarModel& model_;
    MenuBarIconImages images_;
    MenuBarMenu menu_;
};

} // namespace corvane
