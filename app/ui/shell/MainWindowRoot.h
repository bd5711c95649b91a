#pragma once

#include "app/state/SettingsSection.h"
#include "app/ui/window/MailColumnPorts.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace corvane {

class LaunchStatus;
class RootView;
class SettingsSheet;
class StoragePreparationView;
class WindowNavigation;

// The whole content of a main window: the storage-preparation pane until storage is ready,
// then the window's ready content. It honours settings-section requests by presenting the
// settings sheet on that section.
class MainWindowRoot final : public QWidget {
    Q_OBJECT

public:
    MainWindowRoot(LaunchStatus& launchStatus, WindowNavigation& navigation, MailColumnPorts ports = {},
                   QWidget* parent = nullptr);

    StoragePreparationView* storagePreparation() const { return storagePreparation_; }
    // Shown once storage is ready: the sidebar and its detail pane.
    QWidget* readyPane() const;
    RootView* rootView() const { return rootView_; }
    SettingsSheet* settingsSheet() const;
    SettingsSection settingsSection() const { return settingsSection_; }

private:
    void showPhase();
    void takeSettingsRequest();
    void presentSettingsSheet();
    void closeSettingsSheet();

    LaunchStatus& launchStatus_;
    WindowNavigation& navigation_;
    QStackedWidget* stack_;
    StoragePreparationView* storagePreparation_;
    RootView* rootView_;
    QPointer<SettingsSheet> settingsSheet_;
    SettingsSection settingsSection_ = SettingsSection::general;
};

} // namespace corvane
