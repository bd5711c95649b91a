#include "app/ui/sidebar/RootView.h"

#include "app/state/AppSettings.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WindowNavigation.h"
#include "app/ui/settings/FolderAccessWalkthroughSheet.h"
#include "app/ui/sidebar/AccountDetailView.h"
#include "app/ui/sidebar/DetailPlaceholders.h"
#include "app/ui/sidebar/FirstRunView.h"
#include "app/ui/sidebar/SidebarModel.h"
#include "app/ui/sidebar/SidebarView.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QStackedWidget>

namespace corvane {

RootView::RootView(LaunchStatus& state, WindowNavigation& navigation, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), state_(state), navigation_(navigation), callbacks_(std::move(callbacks)),
      selection_({.read = [&settings = state.settings()] { return settings.lastSelectedMappingId(); },
                  .write = [&settings = state.settings()](
                               const std::string& id) { settings.setLastSelectedMappingId(id); }}) {
    setObjectName("rootView");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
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
                                            selection_.beginNewSmartFolder();
                                        }
                                    }},
                               splitter_);
    sidebar_->setMinimumWidth(200);
    detail_ = new QStackedWidget(splitter_);
    detail_->setMinimumSize(680, 520);
    accountDetail_ = new AccountDetailView(
        state_,
        {.showSmartFolder =
             [this](const std::string& id) { selection_.select(SidebarSelection::smartFolder(id)); },
         .newSmartFolder = [this](const LabelRecord& label) { selection_.beginNewSmartFolder(label); }},
        detail_);
    emptySelection_ = new EmptySelectionView(detail_);
    firstRun_ =
        new FirstRunView(state_,
                         {.changeClient = [showSettings] { showSettings(SettingsSection::googleOAuth); },
                          .addAccount =
                              [this] {
                                  if (state_.storagePhase().isReady()) {
                                      state_.beginAddAccount(navigation_);
                                  }
                              },
                          .newSmartFolder = [this] { selection_.beginNewSmartFolder(); },
                          .makeClientEditor = {}},
                         detail_);
    smartFolder_ = new SmartFolderPlaceholderView(detail_);
    for (QWidget* pane : {static_cast<QWidget*>(accountDetail_), static_cast<QWidget*>(emptySelection_),
                          static_cast<QWidget*>(firstRun_), static_cast<QWidget*>(smartFolder_)}) {
        detail_->addWidget(pane);
    }
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({280, 840});

    selection_.setOnChanged([this] { scheduleUpdate(); });
    connect(&state_, &LaunchStatus::storagePhaseChanged, this,
            [this] { selection_.setStorageReady(state_.storagePhase().isReady()); });
    connect(&state_, &LaunchStatus::accountsChanged, this,
            [this] { selection_.setAccounts(state_.accounts()); });
    connect(&state_, &LaunchStatus::mappingsChanged, this,
            [this] { selection_.setMappings(state_.mappings()); });
    connect(&navigation_, &WindowNavigation::requestedMappingIdChanged, this,
            &RootView::takeNavigationRequests, Qt::QueuedConnection);
    connect(&navigation_, &WindowNavigation::requestedAccountIdChanged, this,
            &RootView::takeNavigationRequests, Qt::QueuedConnection);

    selection_.setStorageReady(state_.storagePhase().isReady());
    selection_.setMappings(state_.mappings());
    selection_.setAccounts(state_.accounts());
    QMetaObject::invokeMethod(this, &RootView::takeNavigationRequests, Qt::QueuedConnection);
    present();
    // The folder-access walkthrough sheet, over this window while the state asks for it.
    new FolderAccessWalkthroughPresenter(state_, this);
}

QWidget* RootView::currentDetail() const {
    return detail_->currentWidget();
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
    if (updateQueued_) {
        return;
    }
    updateQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            updateQueued_ = false;
            present();
        },
        Qt::QueuedConnection);
}

void RootView::present() {
    sidebar_->refresh();
    // With no account connected the sidebar is hidden and cannot be brought back.
    sidebar_->setVisible(!selection_.isFirstRunLayout());
    switch (selection_.layout()) {
    case RootSelectionModel::Layout::newSmartFolder:
        smartFolder_->setTitle(SidebarModel::newFolderTitle(selection_.newFolder()->name));
        detail_->setCurrentWidget(smartFolder_);
        break;
    case RootSelectionModel::Layout::smartFolder:
        smartFolder_->setTitle(QString::fromStdString(selection_.selectedMapping()->displayName));
        detail_->setCurrentWidget(smartFolder_);
        break;
    case RootSelectionModel::Layout::twoColumns:
        switch (selection_.detailPane()) {
        case RootSelectionModel::DetailPane::account:
            accountDetail_->setAccount(*selection_.selectedAccount());
            detail_->setCurrentWidget(accountDetail_);
            break;
        case RootSelectionModel::DetailPane::firstRun:
            detail_->setCurrentWidget(firstRun_);
            break;
        case RootSelectionModel::DetailPane::storagePreparation:
        case RootSelectionModel::DetailPane::container:
        case RootSelectionModel::DetailPane::emptySelection:
            detail_->setCurrentWidget(emptySelection_);
            break;
        }
        break;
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
