#pragma once

#include "core/notify/AppNotification.h"

#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace corvane {

class AppUpdater;
class MenuBarModel;

// The tray item's menu, drawn from the menu-bar model's snapshot: the caption, up to five
// notifications with their fixes and a "more" item, then Open, Settings, the update's install
// (only while one waits) and Quit.
class MenuBarMenu final : public QObject {
    Q_OBJECT

public:
    struct Commands {
        std::function<void(const AppNotification&)> activateNotification;
        std::function<void()> openMainWindow;
        std::function<void()> openSettings;
        std::function<void()> installUpdate;
        std::function<void()> quit;
    };

    static constexpr int shownNotifications = 5;

    MenuBarMenu(MenuBarModel& model, AppUpdater& updater, Commands commands, QObject* parent = nullptr);
    ~MenuBarMenu() override;

    QMenu* menu() const { return menu_.get(); }
    QAction* installUpdateAction() const { return installUpdate_; }

private:
    void rebuild();

    MenuBarModel& model_;
    AppUpdater& updater_;
    Commands commands_;
    std::unique_ptr<QMenu> menu_;
    QAction* installUpdate_ = nullptr;
};

} // namespace corvane
