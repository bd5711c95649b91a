#pragma once

#include "app/state/SettingsSection.h"
#include "app/ui/sidebar/RootSelectionModel.h"

#include <QWidget>

#include <functional>

class QSplitter;
class QStackedWidget;

namespace corvane {

class AccountDetailView;
class EmptySelectionView;
class FirstRunView;
class LaunchStatus;
class SidebarView;
class SmartFolderPlaceholderView;
class WindowNavigation;

// The content of a main window once storage is ready: the sidebar and the detail pane its
// selection chooses (an account, a Smart Folder, the empty selection or the first-run setup).
// It keeps the selection valid, runs the new-Smart-Folder flow and answers requests to show
// a Smart Folder or an account.
class RootView final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(SettingsSection)> showSettings;
    };

    RootView(LaunchStatus& state, WindowNavigation& navigation, Callbacks callbacks,
             QWidget* parent = nullptr);

    RootSelectionModel& selection() { return selection_; }
    // The File menu's "New Smart Folder": present while storage is ready and an account exists.
    bool canCreateSmartFolder() const { return selection_.canCreate(); }
    void beginNewSmartFolder() { selection_.beginNewSmartFolder(); }

    SidebarView* sidebar() const { return sidebar_; }
    QWidget* currentDetail() const;
    AccountDetailView* accountDetail() const { return accountDetail_; }
    FirstRunView* firstRun() const { return firstRun_; }

Q_SIGNALS:
    void canCreateSmartFolderChanged();

private:
    void scheduleUpdate();
    void present();
    void takeNavigationRequests();

    LaunchStatus& state_;
    WindowNavigation& navigation_;
    Callbacks callbacks_;
    RootSelectionModel selection_;
    QSplitter* splitter_;
    SidebarView* sidebar_;
    QStackedWidget* detail_;
    AccountDetailView* accountDetail_;
    EmptySelectionView* emptySelection_;
    FirstRunView* firstRun_;
    SmartFolderPlaceholderView* smartFolder_;
    bool updateQueued_ = false;
    bool couldCreate_ = false;
};

} // namespace corvane
