#pragma once

#include "app/state/CoalescedCall.h"
#include "app/state/SettingsSection.h"
#include "app/ui/sidebar/RootSelectionModel.h"
#include "app/ui/window/MailColumnPorts.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSplitter;
class QStackedWidget;
class QUndoGroup;

namespace corvane {

class AccountDetailView;
class AttachmentFoldersReader;
class ContainerDetailView;
class EditorMailColumnLink;
class EmptySelectionView;
class FirstRunView;
class FolderIcons;
class GmailRulePreviewSource;
class LaunchStatus;
class QuickLookPanel;
class SidebarView;
class SmartFolderEditorColumn;
class SmartFolderEditorModel;
class SmartFolderEditorStore;
class SmartFolderMailColumn;
class StateAttachmentFolderSource;
class TimerRulePreviewPause;
class WindowNavigation;

// The content of a main window once storage is ready: the sidebar and what its selection
// chooses: a detail pane (an account, a folder of the tree, the empty selection or the
// first-run setup), or a Smart Folder's editor column beside its mail column. It owns the
// window's editor models, keeps the selection valid, runs the new-Smart-Folder flow and
// answers requests to show a Smart Folder or an account. Below a width the editor and the mail
// column take the whole width in turn, chosen with a switch above them, and stand side by side
// again when the window grows.
class RootView final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(SettingsSection)> showSettings;
    };

    RootView(LaunchStatus& state, WindowNavigation& navigation, Callbacks callbacks,
             MailColumnPorts ports = {}, QWidget* parent = nullptr);
    ~RootView() override;

    RootSelectionModel& selection() { return selection_; }
    SmartFolderEditorStore& editors() { return *editors_; }
    // The window's undo manager: the rule edits of the editor shown.
    QUndoGroup* undoGroup() const { return undo_; }
    // The File menu's "New Smart Folder": present while storage is ready and an account exists.
    bool canCreateSmartFolder() const { return selection_.canCreate(); }
    void beginNewSmartFolder(std::vector<RuleToken> tokens = {});

    SidebarView* sidebar() const { return sidebar_; }
    QWidget* currentDetail() const;
    AccountDetailView* accountDetail() const { return accountDetail_; }
    FirstRunView* firstRun() const { return firstRun_; }
    ContainerDetailView* containerDetail() const { return container_; }
    // The editor and mail columns of a selected or new Smart Folder.
    QSplitter* smartFolderColumns() const { return columns_; }
    SmartFolderEditorColumn* editorColumn() const { return editorColumn_; }
    // The current right-hand column: a SmartFolderMailColumn or a NewSmartFolderMailColumn.
    QWidget* mailColumn() const { return mailColumn_; }
    SmartFolderMailColumn* smartFolderMailColumn() const;

Q_SIGNALS:
    void canCreateSmartFolderChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the mail column beside the editor while the columns have room for both.
    void fitColumns();
    void fitColumnsOnce();
    // Shows both columns, or, without room for both, the one the switch chooses.
    void showColumns();
    void scheduleUpdate();
    void present();
    void presentColumns(SmartFolderEditorModel& model, const MappingRecord* mapping);
    void dropMailColumn();
    SmartFolderEditorModel& handOut(SmartFolderEditorModel& model);
    void followMappings();
    void followUnsavedIds();
    void syncNewFolderName();
    void takeNavigationRequests();

    LaunchStatus& state_;
    WindowNavigation& navigation_;
    Callbacks callbacks_;
    MailColumnPorts ports_;
    RootSelectionModel selection_;
    std::unique_ptr<SmartFolderEditorStore> editors_;
    QUndoGroup* undo_;
    FolderIcons* folderIcons_;
    std::unique_ptr<GmailRulePreviewSource> previewSource_;
    std::unique_ptr<TimerRulePreviewPause> previewPause_;
    std::unique_ptr<StateAttachmentFolderSource> attachmentSource_;

    QSplitter* splitter_;
    SidebarView* sidebar_;
    QStackedWidget* detail_;
    AccountDetailView* accountDetail_;
    EmptySelectionView* emptySelection_;
    FirstRunView* firstRun_;
    ContainerDetailView* container_;
    QWidget* columnsPane_;
    QWidget* columnSwitch_;
    QSplitter* columns_;
    SmartFolderEditorColumn* editorColumn_;
    // Without room for both columns, whether the switch shows the mail rather than the editor.
    bool mailAlone_ = false;

    // The right-hand column and what lives as long as it: its identity is the Smart Folder's
    // id (or the new folder's model), so another Smart Folder starts with fresh view state.
    QWidget* mailColumn_ = nullptr;
    // Whether the columns had room side by side when last fitted; none for a column not fitted yet.
    std::optional<bool> columnsSideBySide_;
    bool fitting_ = false;
    bool fitAgain_ = false;
    std::optional<std::string> mailColumnId_;
    QPointer<SmartFolderEditorModel> mailColumnModel_;
    std::unique_ptr<EditorMailColumnLink> mailLink_;
    std::unique_ptr<QuickLookPanel> quickLook_;
    std::unique_ptr<AttachmentFoldersReader> attachmentReader_;

    CoalescedCall presentSoon_{this, [this] { present(); }};
    bool couldCreate_ = false;
};

} // namespace corvane
