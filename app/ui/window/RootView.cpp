#include "app/ui/window/RootView.h"

#include "app/actions/AttachmentFolders.h"
#include "app/actions/UserActions.h"
#include "app/platform/QuickLookPanel.h"
#include "app/state/AppSettings.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SummarizationController.h"
#include "app/state/ThreadWindowValue.h"
#include "app/state/WindowNavigation.h"
#include "app/ui/editor/FolderIcons.h"
#include "app/ui/editor/SmartFolderEditorColumn.h"
#include "app/ui/editor/SmartFolderEditorModel.h"
#include "app/ui/editor/SmartFolderEditorStore.h"
#include "app/ui/mail/AttachmentFoldersReader.h"
#include "app/ui/mail/ConversationListView.h"
#include "app/ui/mail/GmailRulePreviewSource.h"
#include "app/ui/mail/NewSmartFolderMailColumn.h"
#include "app/ui/mail/SmartFolderMailColumn.h"
#include "app/ui/settings/FolderAccessWalkthroughSheet.h"
#include "app/ui/settings/OAuthClientEditor.h"
#include "app/ui/sidebar/AccountDetailView.h"
#include "app/ui/sidebar/ContainerDetailView.h"
#include "app/ui/sidebar/DetailPlaceholders.h"
#include "app/ui/sidebar/FirstRunView.h"
#include "app/ui/sidebar/SidebarModel.h"
#include "app/ui/sidebar/SidebarView.h"
#include "app/ui/sidebar/ViewKit.h"
#include "app/ui/window/EditorMailColumnLink.h"
#include "app/ui/window/StateAttachmentFolderSource.h"
#include "core/notify/AppNotification.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QToolButton>
#include <QUndoGroup>
#include <QVBoxLayout>

#include <set>
#include <utility>

namespace corvane {

namespace {
// The editor column's width in the three-column layout: minimum, ideal and maximum.
constexpr int editorMinimumWidth = 340;
constexpr int editorIdealWidth = 440;
// The detail pane beside the sidebar, also at 800 logical pixels wide with the sidebar shown.
constexpr int detailMinimumWidth = 540;
constexpr int editorMaximumWidth = 600;
// The mail column's own minimum: below the editor's minimum plus this the two columns take the
// whole width in turn, chosen with a switch above them, so the window fits an 800-pixel-wide screen.
constexpr int mailColumnMinimumWidth = 340;

// The hairline between the editor and the mail, drawn from the palette at paint time (a style
// sheet would hold the columns' colours at the ones of the moment it was set).
class HairlineHandle final : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Mid));
    }
};

class HairlineSplitter final : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new HairlineHandle(orientation(), this); }
};
} // namespace

RootView::RootView(LaunchStatus& state, WindowNavigation& navigation, Callbacks callbacks,
                   MailColumnPorts ports, QWidget* parent)
    : QWidget(parent), state_(state), navigation_(navigation), callbacks_(std::move(callbacks)),
      ports_(std::move(ports)),
      selection_({.read = [&settings = state.settings()] { return settings.lastSelectedMappingId(); },
                  .write = [&settings = state.settings()](
                               const std::string& id) { settings.setLastSelectedMappingId(id); }}),
      editors_(std::make_unique<SmartFolderEditorStore>()), undo_(new QUndoGroup(this)),
      folderIcons_(new FolderIcons(state.workers(), this)),
      previewSource_(std::make_unique<GmailRulePreviewSource>(state)),
      previewPause_(std::make_unique<TimerRulePreviewPause>()),
      attachmentSource_(std::make_unique<StateAttachmentFolderSource>(state)) {
    setObjectName("rootView");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName("rootSplitter");
    splitter_->setChildrenCollapsible(false);
    layout->addWidget(splitter_);

    const auto showSettings = [this](SettingsSection section) {
        if (callbacks_.showSettings) {
            callbacks_.showSettings(section);
        }
    };
    sidebar_ = new SidebarView(state_, navigation_, selection_,
                               {.showSettings = [showSettings] { showSettings(SettingsSection::general); },
                                .newSmartFolder =
                                    [this] {
                                        if (selection_.canCreate()) {
                                            beginNewSmartFolder();
                                        }
                                    },
                                .renameNewSmartFolder =
                                    [this](const std::string& name) {
                                        if (SmartFolderEditorModel* model = editors_->newFolder()) {
                                            model->rename(name);
                                        }
                                    }},
                               splitter_);
    sidebar_->setMinimumWidth(200);
    detail_ = new QStackedWidget(splitter_);
    detail_->setObjectName("detailPane");
    // Lower than 520: at 200 % a 1920 × 1080 screen is 540 logical pixels high, title bar, panel,
    // menu bar and toolbar included.
    // Lower still for 1600 × 1000 at 200 %: 800 × 500 logical pixels, of which about 370 are left.
    detail_->setMinimumSize(detailMinimumWidth, 360);
    accountDetail_ = new AccountDetailView(
        state_,
        {.showSmartFolder =
             [this](const std::string& id) { selection_.select(SidebarSelection::smartFolder(id)); },
         .newSmartFolder =
             [this](const LabelRecord& label) {
                 beginNewSmartFolder(std::vector<RuleToken>{RuleToken(label)});
             }},
        detail_);
    emptySelection_ = new EmptySelectionView(detail_);
    firstRun_ =
        new FirstRunView(state_,
                         {.changeClient = [showSettings] { showSettings(SettingsSection::googleOAuth); },
                          .addAccount =
                              [this] {
                                  if (state_.storage().storagePhase().isReady()) {
                                      state_.actionRequests().beginAddAccount(navigation_);
                                  }
                              },
                          .newSmartFolder = [this] { beginNewSmartFolder(); },
                          .makeClientEditor = [this](QWidget* parent) -> QWidget* {
                              return new OAuthClientEditor(state_, parent);
                          }},
                         detail_);
    container_ = new ContainerDetailView(
        state_, [this](SidebarSelection selection) { selection_.select(std::move(selection)); }, detail_);

    columnsPane_ = new QWidget(detail_);
    columnsPane_->setObjectName("smartFolderColumns");
    auto* paneLayout = new QVBoxLayout(columnsPane_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    columnSwitch_ = new QWidget(columnsPane_);
    columnSwitch_->setObjectName("columnSwitch");
    columnSwitch_->hide();
    columnSwitch_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* switchLayout = new QHBoxLayout(columnSwitch_);
    switchLayout->setContentsMargins(12, 6, 12, 6);
    switchLayout->addStretch();
    auto* choices = new QButtonGroup(columnSwitch_);
    for (const auto& [name, title] :
         {std::pair("showEditorButton", tr("Smart Folder")), std::pair("showMailButton", tr("Mail"))}) {
        auto* choice = new QToolButton(columnSwitch_);
        choice->setObjectName(name);
        choice->setText(title);
        choice->setCheckable(true);
        choice->setFocusPolicy(Qt::StrongFocus);
        choices->addButton(choice);
        switchLayout->addWidget(choice);
    }
    choices->buttons().front()->setChecked(true);
    switchLayout->addStretch();
    connect(choices, &QButtonGroup::buttonToggled, this, [this, choices] {
        mailAlone_ = choices->checkedButton() == choices->buttons().back();
        if (mailColumn_) {
            showColumns();
        }
    });
    paneLayout->addWidget(columnSwitch_);

    columns_ = new HairlineSplitter(Qt::Horizontal, columnsPane_);
    columns_->setObjectName("smartFolderSplitter");
    paneLayout->addWidget(columns_, 1);
    columns_->setChildrenCollapsible(false);
    // A hairline between the editor and the mail, as between the other columns.
    columns_->setHandleWidth(1);
    // The editor alone sets the columns' minimum: the mail column gives way below its own.
    columns_->setMinimumWidth(editorMinimumWidth);
    columns_->installEventFilter(this);
    editorColumn_ = new SmartFolderEditorColumn(state_, undo_, *folderIcons_, columns_);
    editorColumn_->setObjectName("editorColumn");
    editorColumn_->setMinimumWidth(editorMinimumWidth);
    editorColumn_->setMaximumWidth(editorMaximumWidth);
    columns_->addWidget(editorColumn_);
    columns_->setStretchFactor(0, 0);

    for (QWidget* pane :
         {static_cast<QWidget*>(accountDetail_), static_cast<QWidget*>(emptySelection_),
          static_cast<QWidget*>(firstRun_), static_cast<QWidget*>(container_), columnsPane_}) {
        detail_->addWidget(pane);
    }
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({280, 840});

    selection_.setOnChanged([this] { scheduleUpdate(); });
    connect(&state_.storage(), &StorageState::storagePhaseChanged, this,
            [this] { selection_.setStorageReady(state_.storage().storagePhase().isReady()); });
    connect(&state_.accounts(), &Accounts::accountsChanged, this,
            [this] { selection_.setAccounts(state_.accounts().accounts()); });
    connect(&state_.smartFolders(), &SmartFolders::mappingsChanged, this, &RootView::followMappings);
    connect(&state_.mailLists(), &MailLists::conversationsByMappingChanged, this, [this] {
        if (attachmentReader_ && smartFolderMailColumn()) {
            attachmentReader_->setMapping(smartFolderMailColumn()->mapping());
        }
    });
    connect(editors_.get(), &SmartFolderEditorStore::unsavedIdsChanged, this, &RootView::followUnsavedIds);
    connect(&navigation_, &WindowNavigation::requestedMappingIdChanged, this,
            &RootView::takeNavigationRequests, Qt::QueuedConnection);
    connect(&navigation_, &WindowNavigation::requestedAccountIdChanged, this,
            &RootView::takeNavigationRequests, Qt::QueuedConnection);

    selection_.setStorageReady(state_.storage().storagePhase().isReady());
    selection_.setMappings(state_.smartFolders().mappings());
    selection_.setAccounts(state_.accounts().accounts());
    QMetaObject::invokeMethod(this, &RootView::takeNavigationRequests, Qt::QueuedConnection);
    present();
    // The folder-access walkthrough sheet, over this window while the state asks for it.
    new FolderAccessWalkthroughPresenter(state_, this);
}

RootView::~RootView() {
    columns_->removeEventFilter(this);
    // The columns refer to the editor models, which go with the store.
    dropMailColumn();
    editorColumn_->setEditor(nullptr);
}

QWidget* RootView::currentDetail() const {
    return detail_->currentWidget();
}

SmartFolderMailColumn* RootView::smartFolderMailColumn() const {
    return qobject_cast<SmartFolderMailColumn*>(mailColumn_);
}

void RootView::beginNewSmartFolder(std::vector<RuleToken> tokens) {
    editors_->beginNew(tokens, state_);
    if (SmartFolderEditorModel* model = editors_->newFolder()) {
        connect(model, &SmartFolderEditorModel::formChanged, this, &RootView::syncNewFolderName,
                Qt::UniqueConnection);
    }
    selection_.beginNewSmartFolder(std::move(tokens));
    syncNewFolderName();
}

void RootView::syncNewFolderName() {
    const SmartFolderEditorModel* model = editors_->newFolder();
    const auto& draft = selection_.newFolder();
    if (model && draft && draft->name != model->form().name) {
        selection_.renameNewFolder(model->form().name);
    }
}

void RootView::followMappings() {
    selection_.setMappings(state_.smartFolders().mappings());
    std::set<std::string> ids;
    for (const MappingRecord& mapping : state_.smartFolders().mappings()) {
        ids.insert(mapping.id);
    }
    // The columns go before the models they show.
    if (mailColumnId_ && !ids.contains(*mailColumnId_)) {
        dropMailColumn();
    }
    editors_->prune(ids);
    present();
}

void RootView::followUnsavedIds() {
    const std::set<std::string> marked = selection_.unsavedIds();
    const std::set<std::string>& unsaved = editors_->unsavedIds();
    for (const std::string& id : marked) {
        if (!unsaved.contains(id)) {
            selection_.setUnsaved(id, false);
        }
    }
    for (const std::string& id : unsaved) {
        selection_.setUnsaved(id, true);
    }
}

void RootView::takeNavigationRequests() {
    if (const auto mappingId = navigation_.requestedMappingId()) {
        navigation_.setRequestedMappingId(std::nullopt);
        selection_.showRequestedMapping(*mappingId);
    }
    if (const auto accountId = navigation_.requestedAccountId()) {
        navigation_.setRequestedAccountId(std::nullopt);
        selection_.showRequested(NotificationSubject::account(*accountId));
    }
}

void RootView::scheduleUpdate() {
    presentSoon_.request();
}

SmartFolderEditorModel& RootView::handOut(SmartFolderEditorModel& model) {
    model.setScriptInstaller([state = QPointer<LaunchStatus>(&state_)]() -> QCoro::Task<> {
        if (state) {
            auto installing = state->summarization().installScript();
            co_await std::move(installing);
        }
    });
    return model;
}

void RootView::dropMailColumn() {
    attachmentReader_.reset();
    // Out of reach first: deleting it resizes the columns, which fits them again.
    delete std::exchange(mailColumn_, nullptr);
    quickLook_.reset();
    mailLink_.reset();
    mailColumnId_.reset();
    mailColumnModel_.clear();
    columnsSideBySide_.reset();
    columnSwitch_->hide();
    editorColumn_->show();
    editorColumn_->setMaximumWidth(editorMaximumWidth);
}

void RootView::presentColumns(SmartFolderEditorModel& model, const MappingRecord* mapping) {
    const bool sameColumn = mailColumn_ && mailColumnModel_ == &model &&
                            mailColumnId_ == (mapping ? std::optional(mapping->id) : std::nullopt);
    if (mapping) {
        editorColumn_->setEditor(&handOut(model));
    } else {
        editorColumn_->setEditor(&handOut(model), {.onCreated =
                                                       [this](const std::string& id) {
                                                           selection_.newSmartFolderCreated(id);
                                                           dropMailColumn();
                                                           editors_->clearNew();
                                                       },
                                                   .onCancelNew =
                                                       [this] {
                                                           dropMailColumn();
                                                           editors_->clearNew();
                                                           selection_.cancelNewSmartFolder();
                                                       }});
    }
    if (!sameColumn) {
        dropMailColumn();
        mailLink_ = std::make_unique<EditorMailColumnLink>(model);
        mailColumnModel_ = &model;
        if (mapping) {
            mailColumnId_ = mapping->id;
            if (ports_.makeQuickLook) {
                quickLook_ = ports_.makeQuickLook(
                    columns_, std::filesystem::path(mapping->outputPath.value_or(std::string())));
            }
            auto* column = new SmartFolderMailColumn(
                *mapping, state_, *mailLink_,
                {.previewSource = previewSource_.get(),
                 .previewPause = previewPause_.get(),
                 .fileManager = ports_.fileManager,
                 .quickLook = quickLook_.get(),
                 .bannerActions = {.activate =
                                       [this](const AppNotification& notification) {
                                           state_.notificationFixes().activateNotification(notification);
                                       },
                                   .dismiss =
                                       [this](const AppNotification& notification) {
                                           state_.notifications().dismissNotification(notification);
                                       }},
                 .accountColors =
                     [this](const MappingRecord& record) { return accountColors(record, state_); },
                 .now = {}},
                attachmentFolders(state_).folders(mapping->id), columns_);
            column->setObjectName("mailColumn");
            column->list()->setObjectName("conversationList");
            connect(column, &SmartFolderMailColumn::openConversation, this,
                    [this](const ThreadWindowValue& value) {
                        if (ports_.conversations) {
                            ports_.conversations->openConversation(value);
                        }
                    });
            attachmentReader_ = std::make_unique<AttachmentFoldersReader>(
                *mapping, state_, *attachmentSource_,
                [column]() -> const std::set<std::string>& { return column->attachmentFolders(); },
                [column](std::set<std::string> folders) {
                    column->setAttachmentFolders(std::move(folders));
                });
            mailColumn_ = column;
        } else {
            mailColumn_ = new NewSmartFolderMailColumn(
                *mailLink_, previewSource_.get(), previewPause_.get(),
                [this](const std::string& accountId) { return state_.accounts().accountEmail(accountId); },
                columns_);
        }
        columns_->addWidget(mailColumn_);
        columns_->setStretchFactor(1, 1);
        columnsSideBySide_.reset();
        fitColumns();
    }
    if (auto* column = smartFolderMailColumn(); column && mapping) {
        column->setMapping(*mapping);
        if (attachmentReader_) {
            attachmentReader_->setMapping(*mapping);
        }
    }
    detail_->setCurrentWidget(columnsPane_);
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == columns_ && event->type() == QEvent::Resize) {
        fitColumns();
    }
    return QWidget::eventFilter(watched, event);
}

void RootView::fitColumns() {
    // Showing a column or the switch resizes the columns at once, which asks for a fit inside this
    // one: that fit runs once this one is done, so the last decision is the one shown.
    if (fitting_) {
        fitAgain_ = true;
        return;
    }
    fitting_ = true;
    do {
        fitAgain_ = false;
        fitColumnsOnce();
    } while (fitAgain_);
    fitting_ = false;
}

void RootView::fitColumnsOnce() {
    if (!mailColumn_) {
        return;
    }
    const int needed = editorMinimumWidth + columns_->handleWidth() + mailColumnMinimumWidth;
    // The sidebar narrows to its minimum before the mail column gives way.
    const int deficit = needed - columns_->width();
    if (deficit > 0 && !sidebar_->isHidden() && sidebar_->width() - sidebar_->minimumWidth() >= deficit) {
        QList<int> sizes = splitter_->sizes();
        sizes[0] -= deficit;
        sizes[1] += deficit;
        splitter_->setSizes(sizes);
    }
    const bool room = columns_->width() >= needed;
    if (columnsSideBySide_ == room) {
        return;
    }
    columnsSideBySide_ = room;
    showColumns();
    if (room) {
        columns_->setSizes(
            {editorIdealWidth, std::max(columns_->width() - editorIdealWidth, mailColumnMinimumWidth)});
    }
}

void RootView::showColumns() {
    const bool both = columnsSideBySide_.value_or(true);
    columnSwitch_->setVisible(!both);
    mailColumn_->setVisible(both || mailAlone_);
    editorColumn_->setVisible(both || !mailAlone_);
    // Alone, the editor takes the columns' whole width.
    editorColumn_->setMaximumWidth(both ? editorMaximumWidth : QWIDGETSIZE_MAX);
}

void RootView::present() {
    sidebar_->refresh();
    // With no account connected the sidebar is hidden and cannot be brought back.
    sidebar_->setVisible(!selection_.isFirstRunLayout());
    const auto layout = selection_.layout();
    SmartFolderEditorModel* newFolder = editors_->newFolder();
    if (layout == RootSelectionModel::Layout::newSmartFolder && newFolder) {
        presentColumns(*newFolder, nullptr);
    } else if (layout == RootSelectionModel::Layout::smartFolder) {
        const MappingRecord record = *selection_.selectedMapping();
        presentColumns(editors_->editor(record, state_), &record);
    } else {
        dropMailColumn();
        editorColumn_->setEditor(nullptr);
        switch (selection_.detailPane()) {
        case RootSelectionModel::DetailPane::account:
            accountDetail_->setAccount(*selection_.selectedAccount());
            detail_->setCurrentWidget(accountDetail_);
            break;
        case RootSelectionModel::DetailPane::firstRun:
            detail_->setCurrentWidget(firstRun_);
            break;
        case RootSelectionModel::DetailPane::container:
            container_->show(selection_.selection()->value, selection_.tree());
            detail_->setCurrentWidget(container_);
            break;
        case RootSelectionModel::DetailPane::storagePreparation:
        case RootSelectionModel::DetailPane::emptySelection:
            detail_->setCurrentWidget(emptySelection_);
            break;
        }
    }
    if (QWidget* window = this->window(); window && window != this) {
        const AccountRecord* account = selection_.detailPane() == RootSelectionModel::DetailPane::account &&
                                               selection_.layout() == RootSelectionModel::Layout::twoColumns
                                           ? selection_.selectedAccount()
                                           : nullptr;
        window->setWindowTitle(account ? QString::fromStdString(account->email) : tr("Corvane"));
    }
    if (couldCreate_ != selection_.canCreate()) {
        couldCreate_ = selection_.canCreate();
        Q_EMIT canCreateSmartFolderChanged();
    }
}

} // namespace corvane
