#pragma once

#include "app/state/AppDelegate.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/window/MailColumnPorts.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace corvane {

class AppSettings;
class AppUpdater;
class AutostartEntry;
class MenuBarItem;
class MenuBarModel;
class DesktopNotifier;
class ConversationWindowOpener;
class MainWindow;
class MainWindows;
class SettingsView;
class SingleInstance;
class SystemEvents;
class SystemNotifications;
class TerminationRequests;
class TokenStore;
class TrayIcon;
class UpdateBackend;
class WidgetWindowSystem;
class WindowNavigation;
class WorkerPool;

// The application object: builds the state, the window registry and the delegate over the
// desktop's ports, opens the main window at launch, keeps the one Settings window and the
// tray item, and turns a later launch's request, the system's "quit now" and approved quits
// into their effects. main() makes the Linux ports; tests pass fakes.
class CorvaneApp final : public QObject {
    Q_OBJECT

public:
    struct Ports {
        TrayIcon& tray;
        SingleInstance& singleInstance;
        TerminationRequests& termination;
        // None: the system's packages update Corvane, and the login item is the XDG autostart entry.
        UpdateBackend* updates = nullptr;
        AutostartEntry* autostart = nullptr;
        // Sync and notifications; without them there are no desktop notifications or triggers.
        DesktopNotifier* notifier = nullptr;
        SystemEvents* systemEvents = nullptr;
    };
    struct Options {
        bool launchedAtLogin = false;
        LaunchStatus::Environment environment{};
        std::shared_ptr<TokenStore> tokenStore;
        std::chrono::milliseconds windowCheckDelay{500};
    };

    CorvaneApp(Ports ports, Options options, QObject* parent = nullptr);
    ~CorvaneApp() override;

    // The launch: delegate's first step, the main window the launch presents, then the rest.
    void launch();

    MainWindow* openNewMainWindow();
    void showSettingsWindow();

    LaunchStatus& launchStatus() const { return *launchStatus_; }
    MainWindows& mainWindows() const { return *mainWindows_; }
    WindowNavigation& navigation() const { return *navigation_; }
    AppDelegate& delegate() const { return *delegate_; }
    AppSettings& settings() const { return *settings_; }
    SettingsView* settingsWindow() const;
    TrayIcon& tray() const { return ports_.tray; }
    MenuBarModel& menuBarModel() const { return *menuBarModel_; }
    MenuBarItem& menuBarItem() const { return *menuBarItem_; }
    AppUpdater& updater() const { return *updater_; }

    // The desktop file's and the autostart entry's name.
    static constexpr const char* applicationId = "dev.marrowby.Corvane";

    // Conversation windows: built by main over this state, so the web engine stays out of the
    // shell; none in tests that do not need them.
    void setConversationWindows(ConversationWindowOpener* windows) { conversationWindows_ = windows; }
    ConversationWindowOpener* conversationWindows() const { return conversationWindows_; }
    // The mail columns' file manager and message-file preview, for main windows opened later;
    // their conversation opener is `conversationWindows`.
    void setMailColumnPorts(MailColumnPorts ports) { mailColumnPorts_ = std::move(ports); }
    MailColumnPorts mailColumnPorts() const;

Q_SIGNALS:
    // The quit rules let the process end; main() leaves its event loop.
    void quitApproved();

private:
    void updateTray();
    void setUpMenuBarItem();

    Ports ports_;
    std::unique_ptr<WorkerPool> workers_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<LaunchStatus> launchStatus_;
    std::unique_ptr<WidgetWindowSystem> windowSystem_;
    std::unique_ptr<MainWindows> mainWindows_;
    std::unique_ptr<WindowNavigation> navigation_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<SystemNotifications> systemNotifications_;
    QPointer<SettingsView> settingsWindow_;
    // Tray item and self-update.
    std::unique_ptr<UpdateBackend> ownUpdates_;
    std::unique_ptr<AutostartEntry> ownAutostart_;
    std::unique_ptr<AppUpdater> updater_;
    std::unique_ptr<MenuBarModel> menuBarModel_;
    std::unique_ptr<MenuBarItem> menuBarItem_;
    ConversationWindowOpener* conversationWindows_ = nullptr;
    MailColumnPorts mailColumnPorts_;
};

} // namespace corvane
