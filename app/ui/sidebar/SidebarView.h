#pragma once

#include "app/state/CoalescedCall.h"
#include "app/ui/sidebar/SidebarModel.h"

#include <QWidget>

#include <functional>

class QMenu;
class QPushButton;
class QTimer;
class QTreeView;

namespace corvane {

class LaunchStatus;
class RootSelectionModel;
class SidebarDelegate;
class WindowNavigation;

// The first column of the main window: the Smart Folders and accounts in one list whose single
// selection is the window's, section headers with a "+" revealed on hover, context menus on
// the rows, and a "Settings" button at the bottom. It changes nothing itself: renames and
// removals go to the user actions, everything else to the callbacks.
class SidebarView final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> showSettings;
        std::function<void()> newSmartFolder;
        // The new Smart Folder's row was renamed inline.
        std::function<void(const std::string& name)> renameNewSmartFolder;
    };

    SidebarView(LaunchStatus& state, WindowNavigation& navigation, RootSelectionModel& root,
                Callbacks callbacks, QWidget* parent = nullptr);

    // Rebuilds the rows from the state and the selection model, then shows the selection.
    void refresh();
    static SidebarModel::Inputs inputsFrom(const LaunchStatus& state, const RootSelectionModel& root);

    QTreeView* list() const { return list_; }
    SidebarModel* model() const { return model_; }
    SidebarDelegate* delegate() const { return delegate_; }
    QPushButton* settingsButton() const { return settingsButton_; }
    // The context menu of a row as it would open now (the caller owns it).
    QMenu* contextMenuFor(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();
    void showSelection();
    void takeListSelection();
    void reveal(std::optional<SidebarSectionKind> section);
    void confirmRemoveAccount(const AccountRecord& account);
    void confirmRemoveSmartFolder(const MappingRecord& mapping, const QString& nodeName);
    const MappingRecord* mappingFor(const QModelIndex& index) const;
    const AccountRecord* accountFor(const QModelIndex& index) const;

    LaunchStatus& state_;
    WindowNavigation& navigation_;
    RootSelectionModel& root_;
    Callbacks callbacks_;
    SidebarModel* model_;
    SidebarDelegate* delegate_;
    QTreeView* list_;
    QPushButton* settingsButton_;
    CoalescedCall refreshSoon_{this, [this] { refresh(); }};
    QTimer* busyTurn_;
    bool showingSelection_ = false;
    bool refreshAfterEditing_ = false;
};

} // namespace corvane
