#pragma once

#include "app/ui/shell/MenuBarIcon.h"
#include "app/ui/shell/MenuBarMenu.h"

#include <QObject>

namespace corvane {

class TrayIcon;

// The tray item: its badge image and spoken label follow the menu-bar model, and it opens the
// menu-bar menu. The tray host is handed a picture, so a change of the desktop's palette (light
// to dark) hands it a new one in the new text colour.
class MenuBarItem final : public QObject {
    Q_OBJECT

public:
    MenuBarItem(TrayIcon& tray, MenuBarModel& model, AppUpdater& updater, MenuBarMenu::Commands commands,
                QObject* parent = nullptr);

    MenuBarMenu& menu() { return menu_; }
    MenuBarIconImages& images() { return images_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStatus();

    TrayIcon& tray_;
    MenuBarModel& model_;
    MenuBarIconImages images_;
    MenuBarMenu menu_;
};

} // namespace corvane
