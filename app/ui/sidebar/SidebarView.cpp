#include "app/ui/sidebar/SidebarView.h"

#include "app/actions/AccountActions.h"
#include "app/actions/SmartFolderActions.h"
#include "app/actions/UserActions.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/FocusRingButton.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/sidebar/Marks.h"
#include "app/ui/sidebar/RootSelectionModel.h"
#include "app/ui/sidebar/SidebarDelegate.h"
#include "core/text/UnicodeText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace corvane {

namespace {

// The sidebar's list, telling whether a row is being renamed in it.
class SidebarList final : public QTreeView {
public:
    using QTreeView::QTreeView;
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QTreeView::paintEvent(event);
        // With no current row (nothing selected) the focus is drawn around the list itself.
        if (hasFocus() && !currentIndex().isValid()) {
            QPainter painter(viewport());
            Design::paintFocusRing(painter, QRectF(viewport()->rect()), 4, palette());
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        QTreeView::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QTreeView::focusOutEvent(event);
        viewport()->update();
    }
};

} // namespace

SidebarView::SidebarView(LaunchStatus& state, WindowNavigation& navigation, RootSelectionModel& root,
                         Callbacks callbacks, QWidget* parent)
    : QWidget(parent), state_(state), navigation_(navigation), root_(root), callbacks_(std::move(callbacks)),
      busyTurn_(new QTimer(this)) {
    setObjectName("sidebar");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    model_ = new SidebarModel(this);
    model_->setRenames({.smartFolder =
                            [this](const std::string& mappingId, const std::string& name) {
                                for (const MappingRecord& mapping : state_.smartFolders().mappings()) {
                                    if (mapping.id == mappingId) {
                                        smartFolders(state_).rename(mapping, name);
                                        return;
                                    }
                                }
                            },
                        .newSmartFolder =
                            [this](const std::string& name) {
                                root_.renameNewFolder(name);
                                if (callbacks_.renameNewSmartFolder) {
                                    callbacks_.renameNewSmartFolder(name);
                                }
                            }});
    delegate_ = new SidebarDelegate(this);
    list_ = new SidebarList(this);
    list_->setObjectName("sidebarList");
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    // A refresh held back while a row was renamed runs once the editor closes.
    connect(delegate_, &QAbstractItemDelegate::closeEditor, this, [this] {
        if (refreshAfterEditing_) {
            refreshAfterEditing_ = false;
            scheduleRefresh();
        }
    });
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setIndentation(0);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->installEventFilter(this);
    layout->addWidget(list_, 1);

    auto* bottomBar = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottomBar);
    bottomLayout->setContentsMargins(12, 12, 12, 12);
    settingsButton_ = new FocusRingButton(themeIcon("emblem-system"), tr("Settings"), bottomBar);
    settingsButton_->setObjectName("sidebarSettingsButton");
    settingsButton_->setFlat(true);
    settingsButton_->setToolTip(tr("Settings"));
    settingsButton_->setMinimumHeight(24);
    bottomLayout->addWidget(settingsButton_);
    bottomLayout->addStretch(1);
    layout->addWidget(bottomBar);

    connect(settingsButton_, &QPushButton::clicked, this, [this] {
        if (callbacks_.showSettings) {
            callbacks_.showSettings();
        }
    });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { takeListSelection(); });
    connect(list_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = contextMenuFor(list_->indexAt(at));
        if (!menu) {
            return;
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    connectEach(state_.notifications(), {&Notifications::notificationsChanged}, this,
                &SidebarView::scheduleRefresh);
    connectEach(state_.smartFolders(), {&SmartFolders::mappingsChanged}, this, &SidebarView::scheduleRefresh);
    connectEach(state_.accounts(), {&Accounts::accountsChanged}, this, &SidebarView::scheduleRefresh);
    connectEach(state_.signIn(), {&SignIn::oauthClientIdChanged}, this, &SidebarView::scheduleRefresh);
    connectEach(state_.storage(), {&StorageState::storagePhaseChanged}, this, &SidebarView::scheduleRefresh);
    connectEach(state_.syncStatus(),
                {&SyncStatus::syncingMappingIdsChanged, &SyncStatus::writingFilesMappingIdsChanged}, this,
                &SidebarView::scheduleRefresh);
    // The busy rows' spinners turn while any is shown.
    busyTurn_->setInterval(80);
    connect(busyTurn_, &QTimer::timeout, this, [this] {
        delegate_->turnBusySpinners();
        list_->viewport()->update();
    });
    refresh();
}

SidebarModel::Inputs SidebarView::inputsFrom(const LaunchStatus& state, const RootSelectionModel& root) {
    SidebarModel::Inputs inputs;
    inputs.tree = root.tree();
    inputs.accounts = state.accounts().accounts();
    for (const MappingRecord& mapping : state.smartFolders().mappings()) {
        inputs.mappingIds.insert(mapping.id);
        if (auto notification = state.notifications().notificationForSmartFolder(mapping.id)) {
            inputs.folderAttention.emplace_back(mapping.id, notification->title);
        }
        if (state.syncStatus().syncingMappingIds().contains(mapping.id) ||
            state.syncStatus().writingFilesMappingIds().contains(mapping.id)) {
            inputs.busyIds.insert(mapping.id);
        }
    }
    for (const AccountRecord& account : state.accounts().accounts()) {
        if (auto notification = state.notifications().notificationForAccount(account.id)) {
            inputs.accountAttention.emplace_back(account.id, notification->title);
        }
    }
    inputs.unsavedIds = root.unsavedIds();
    if (root.newFolder()) {
        inputs.newFolderName = root.newFolder()->name;
    }
    inputs.canCreateSmartFolder = root.canCreate();
    inputs.storageReady = state.storage().storagePhase().isReady();
    inputs.hasOAuthClient = state.signIn().oauthClientId().has_value();
    return inputs;
}

void SidebarView::scheduleRefresh() {
    refreshSoon_.request();
}

void SidebarView::refresh() {
    // Rebuilding the rows would close an inline rename under the user's hands.
    if (static_cast<SidebarList*>(list_)->isEditing()) {
        refreshAfterEditing_ = true;
        return;
    }
    model_->rebuild(inputsFrom(state_, root_));
    list_->expandAll();
    if (model_->inputs().busyIds.empty()) {
        busyTurn_->stop();
    } else if (!busyTurn_->isActive()) {
        busyTurn_->start();
    }
    showSelection();
}

void SidebarView::showSelection() {
    showingSelection_ = true;
    const QModelIndex index = root_.selection() ? model_->indexOf(*root_.selection()) : QModelIndex();
    if (index.isValid()) {
        if (list_->currentIndex() != index) {
            list_->setCurrentIndex(index);
        }
    } else {
        list_->selectionModel()->clear();
    }
    showingSelection_ = false;
}

void SidebarView::takeListSelection() {
    if (showingSelection_) {
        return;
    }
    const auto selection = SidebarModel::selectionAt(list_->currentIndex());
    if (selection && selection != root_.selection()) {
        root_.select(selection);
    }
}

void SidebarView::reveal(std::optional<SidebarSectionKind> section) {
    if (delegate_->revealedSection() == section) {
        return;
    }
    delegate_->setRevealedSection(section);
    list_->viewport()->update();
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseMove) {
        const QModelIndex index = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid()) {
            reveal(static_cast<SidebarSectionKind>(index.data(SidebarModel::sectionRole).toInt()));
        }
    } else if (event->type() == QEvent::Leave) {
        reveal(std::nullopt);
    } else if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = list_->indexAt(help->pos());
        if (index.isValid() && SidebarModel::rowKind(index) == SidebarModel::RowKind::header) {
            if (index.data(SidebarModel::headerHasActionRole).toBool() &&
                SidebarDelegate::plusButtonRect(list_->visualRect(index)).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), index.data(SidebarModel::headerHelpRole).toString(),
                                   list_->viewport(),
                                   SidebarDelegate::plusButtonRect(list_->visualRect(index)));
            } else {
                QToolTip::hideText();
            }
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = list_->indexAt(at);
        if (index.isValid() && SidebarModel::rowKind(index) == SidebarModel::RowKind::header) {
            if (index.data(SidebarModel::headerHasActionRole).toBool() &&
                SidebarDelegate::plusButtonRect(list_->visualRect(index)).contains(at)) {
                if (static_cast<SidebarSectionKind>(index.data(SidebarModel::sectionRole).toInt()) ==
                    SidebarSectionKind::accounts) {
                    state_.actionRequests().beginAddAccount(navigation_);
                } else if (callbacks_.newSmartFolder) {
                    callbacks_.newSmartFolder();
                }
            }
            return true; // headers are not selectable
        }
    }
    return QWidget::eventFilter(watched, event);
}

const MappingRecord* SidebarView::mappingFor(const QModelIndex& index) const {
    if (SidebarModel::rowKind(index) != SidebarModel::RowKind::smartFolder ||
        index.data(SidebarModel::selectionKindRole).toInt() !=
            static_cast<int>(SidebarSelection::Kind::smartFolder)) {
        return nullptr;
    }
    const std::string id = index.data(SidebarModel::selectionValueRole).toString().toStdString();
    const auto& mappings = state_.smartFolders().mappings();
    const auto found = std::find_if(mappings.begin(), mappings.end(),
                                    [&](const MappingRecord& each) { return each.id == id; });
    return found == mappings.end() ? nullptr : &*found;
}

const AccountRecord* SidebarView::accountFor(const QModelIndex& index) const {
    if (SidebarModel::rowKind(index) != SidebarModel::RowKind::account) {
        return nullptr;
    }
    const std::string id = index.data(SidebarModel::selectionValueRole).toString().toStdString();
    const auto& accounts = state_.accounts().accounts();
    const auto found = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const AccountRecord& each) { return each.id == id; });
    return found == accounts.end() ? nullptr : &*found;
}

QMenu* SidebarView::contextMenuFor(const QModelIndex& index) {
    if (!index.isValid()) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    // The row is found again when the menu's command runs: a sync starting or ending while the
    // menu is open rebuilds the rows.
    const auto selection = SidebarModel::selectionAt(index);
    const auto renameRow = [this, selection] {
        const QModelIndex row = selection ? model_->indexOf(*selection) : QModelIndex();
        if (row.isValid()) {
            list_->edit(row);
        }
    };
    switch (SidebarModel::rowKind(index)) {
    case SidebarModel::RowKind::header:
        delete menu;
        return nullptr;
    case SidebarModel::RowKind::newSmartFolder:
        menu->addAction(tr("Rename"), this, renameRow);
        return menu;
    case SidebarModel::RowKind::account: {
        const AccountRecord* account = accountFor(index);
        if (!account) {
            return menu;
        }
        const AccountRecord copy = *account;
        if (state_.signIn().accountsNeedingReconnect().contains(copy.id)) {
            menu->addAction(state_.signIn().oauthClientId() ? tr("Reconnect…") : tr("Set Up Google Client…"),
                            this, [this, copy] { state_.actionRequests().reconnect(copy); });
            menu->addSeparator();
        }
        QAction* remove =
            menu->addAction(tr("Remove Account…"), this, [this, copy] { confirmRemoveAccount(copy); });
        remove->setEnabled(!state_.accounts().removingAccountIds().contains(copy.id));
        return menu;
    }
    case SidebarModel::RowKind::smartFolder: {
        const MappingRecord* mapping = mappingFor(index);
        if (!mapping) {
            return menu; // a container or a Smart Folder just removed: an empty menu
        }
        const MappingRecord copy = *mapping;
        const bool removing = state_.smartFolders().removingMappingIds().contains(copy.id);
        QAction* rename = menu->addAction(tr("Rename"), this, renameRow);
        rename->setEnabled(!removing);
        QAction* reveal = menu->addAction(tr("Show in Files"), this,
                                          [this, copy] { smartFolders(state_).revealInFinder(copy); });
        reveal->setEnabled(copy.layout == toString(MappingLayout::markdownFiles) &&
                           copy.outputPath.has_value());
        menu->addSeparator();
        const QString nodeName = index.data(Qt::DisplayRole).toString();
        QAction* remove = menu->addAction(tr("Remove Smart Folder"), this, [this, copy, nodeName] {
            confirmRemoveSmartFolder(copy, nodeName);
        });
        remove->setEnabled(!removing);
        return menu;
    }
    }
    return menu;
}

namespace {

// A long name must not make the box as wide as the screen, nor push its question out of it.
QString shortened(const QString& name) {
    return QString::fromStdString(unicode::shortenedName(name.toStdString()));
}

// The question heads the box as well as its title bar, which not every desktop draws; the
// names in both stay plain text.
QMessageBox* confirmation(const QString& question, const QString& message, QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Warning, question, question, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(Qt::convertFromPlainText(message, Qt::WhiteSpaceNormal));
    return box;
}

} // namespace

void SidebarView::confirmRemoveAccount(const AccountRecord& account) {
    auto* box = confirmation(tr("Remove %1?").arg(shortened(QString::fromStdString(account.email))),
                             tr("Its Smart Folders are removed from Corvane. Their files stay on this "
                                "computer but stop updating. Your mail in Gmail isn’t touched."),
                             this);
    QPushButton* remove = box->addButton(tr("Remove Account"), QMessageBox::DestructiveRole);
    remove->setObjectName("confirmRemove");
    // Return must never remove: Cancel is the default.
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, remove, account] {
        if (box->clickedButton() == remove) {
            accountActions(state_).remove(account);
        }
    });
    box->open();
}

void SidebarView::confirmRemoveSmartFolder(const MappingRecord& mapping, const QString& nodeName) {
    std::string lastComponent;
    if (mapping.outputPath) {
        std::filesystem::path output(*mapping.outputPath);
        lastComponent = (output.has_filename() ? output : output.parent_path()).filename().string();
    }
    const QString folderName =
        QString::fromStdString(mapping.outputPath ? lastComponent : mapping.displayName);
    auto* box =
        confirmation(tr("Remove “%1”?").arg(shortened(nodeName)),
                     tr("Its files stay in “%1”, but stop updating. Your mail in Gmail isn’t touched.")
                         .arg(shortened(folderName)),
                     this);
    QPushButton* remove = box->addButton(tr("Remove Smart Folder"), QMessageBox::DestructiveRole);
    remove->setObjectName("confirmRemove");
    // Return must never remove: Cancel is the default.
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, remove, mapping] {
        if (box->clickedButton() == remove) {
            smartFolders(state_).remove(mapping);
        }
    });
    box->open();
}

} // namespace corvane
