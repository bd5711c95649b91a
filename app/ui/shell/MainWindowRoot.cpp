#include "app/ui/shell/MainWindowRoot.h"

#include "app/state/LaunchStatus.h"
#include "app/state/StoragePhase.h"
#include "app/state/WindowNavigation.h"
#include "app/ui/settings/SettingsSheet.h"
#include "app/ui/shell/StoragePreparationView.h"
#include "app/ui/window/RootView.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

MainWindowRoot::MainWindowRoot(LaunchStatus& launchStatus, WindowNavigation& navigation,
                               MailColumnPorts ports, QWidget* parent)
    : QWidget(parent), launchStatus_(launchStatus), navigation_(navigation) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    storagePreparation_ = new StoragePreparationView(
        [state = QPointer<LaunchStatus>(&launchStatus_)] {
            if (state) {
                state->launchWork().prepare();
            }
        },
        stack_);
    rootView_ = new RootView(launchStatus_, navigation_,
                             {.showSettings =
                                  [this](SettingsSection section) {
                                      settingsSection_ = section;
                                      presentSettingsSheet();
                                  }},
                             std::move(ports), stack_);
    rootView_->setObjectName("readyPane");
    stack_->addWidget(storagePreparation_);
    stack_->addWidget(rootView_);
    layout->addWidget(stack_);

    connect(&launchStatus_.storage(), &StorageState::storagePhaseChanged, this, &MainWindowRoot::showPhase);
    connect(&navigation_, &WindowNavigation::requestedSettingsSectionChanged, this,
            &MainWindowRoot::takeSettingsRequest, Qt::QueuedConnection);
    showPhase();
    // A request made before this window existed is honoured once it shows.
    QMetaObject::invokeMethod(this, &MainWindowRoot::takeSettingsRequest, Qt::QueuedConnection);
}

QWidget* MainWindowRoot::readyPane() const {
    return rootView_;
}

SettingsSheet* MainWindowRoot::settingsSheet() const {
    return settingsSheet_;
}

void MainWindowRoot::showPhase() {
    const StoragePhase& phase = launchStatus_.storage().storagePhase();
    storagePreparation_->setPhase(phase);
    stack_->setCurrentWidget(phase.isReady() ? static_cast<QWidget*>(rootView_) : storagePreparation_);
}

void MainWindowRoot::takeSettingsRequest() {
    const auto requested = navigation_.requestedSettingsSection();
    if (!requested) {
        return;
    }
    navigation_.setRequestedSettingsSection(std::nullopt);
    settingsSection_ = *requested;
    presentSettingsSheet();
}

void MainWindowRoot::presentSettingsSheet() {
    if (!settingsSheet_) {
        settingsSheet_ =
            new SettingsSheet(launchStatus_, settingsSection_, [this] { closeSettingsSheet(); }, this);
        connect(settingsSheet_, &SettingsSheet::sectionChanged, this,
                [this](SettingsSection section) { settingsSection_ = section; });
    }
    settingsSheet_->setSection(settingsSection_);
    settingsSheet_->show();
    settingsSheet_->raise();
}

void MainWindowRoot::closeSettingsSheet() {
    if (settingsSheet_) {
        settingsSheet_->hide();
        settingsSheet_->deleteLater();
        settingsSheet_ = nullptr;
    }
    settingsSection_ = SettingsSection::general;
}

} // namespace corvane
