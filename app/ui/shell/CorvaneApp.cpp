#include "app/ui/shell/CorvaneApp.h"

#include "app/actions/UserActions.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/TerminationRequests.h"
#include "app/platform/TrayIcon.h"
#include "app/platform/UpdateBackend.h"
#include "app/platform/XdgAutostartEntry.h"
#include "app/state/AppSettings.h"
#include "app/state/AppUpdater.h"
#include "app/state/MainWindows.h"
#include "app/state/MenuBarModel.h"
#include "app/state/NotificationActivation.h"
#include "app/state/SystemNotifications.h"
#include "app/state/WindowNavigation.h"
#include "app/state/WorkerPool.h"
#include "app/ui/kit/CorvaneStyle.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/shell/MainWindow.h"
#include "app/ui/shell/MenuBarItem.h"
#include "app/ui/shell/WidgetWindowSystem.h"
#include "core/notify/AppLog.h"

namespace corvane {

CorvaneApp::CorvaneApp(Ports ports, Options options, QObject* parent)
    : QObject(parent), ports_(ports), workers_(std::make_unique<WorkerPool>()),
      settings_(std::make_unique<AppSettings>()),
      launchStatus_(std::make_unique<LaunchStatus>(*settings_, *workers_, std::move(options.tokenStore),
                                                   std::move(options.environment))),
      windowSystem_(std::make_unique<WidgetWindowSystem>()),
      mainWindows_(std::make_unique<MainWindows>(*windowSystem_, *settings_,
                                                 [tray = &ports_.tray] { return tray->isAvailable(); })),
      navigation_(std::make_unique<WindowNavigation>()),
      delegate_(
          std::make_unique<AppDelegate>(*launchStatus_, *mainWindows_, *settings_,
                                        AppDelegate::Options{.launchedAtLogin = options.launchedAtLogin,
                                                             .windowCheckDelay = options.windowCheckDelay})) {
    useFallbackIconTheme();
    useCorvaneStyle();
    userActions(*launchStatus_);
    launchStatus_->desktop().attachWindows(mainWindows_.get(), navigation_.get());
    launchStatus_->desktop().setSystemEvents(ports_.systemEvents);
    if (ports_.notifier) {
        systemNotifications_ =
            std::make_unique<SystemNotifications>(*ports_.notifier, launchStatus_->clock());
        launchStatus_->notifications().setSystemNotifications(systemNotifications_.get());
    }
    connect(&ports_.singleInstance, &SingleInstance::activationRequested, this, [this] {
        AppLog::write("window: another launch asked for a window");
        mainWindows_->openMainWindow();
    });
    connect(&ports_.termination, &TerminationRequests::quitNowRequested, this,
            [this] { delegate_->requestQuit(AppDelegate::QuitSource::system); });
    connect(delegate_.get(), &AppDelegate::terminationApproved, this, &CorvaneApp::quitApproved);
    connect(mainWindows_.get(), &MainWindows::lastWindowClosed, this,
            [this] { delegate_->requestQuit(AppDelegate::QuitSource::lastWindowClosed); });
    connect(settings_.get(), &AppSettings::showMenuBarExtraChanged, this, &CorvaneApp::updateTray);
    connect(settings_.get(), &AppSettings::saveFailed, this, [this](const QString& fileName) {
        launchStatus_->notifications().postReport("Couldn’t save Corvane’s settings",
                                                  "Corvane could not write " + fileName.toStdString() +
                                                      ". Check that the file and its folder can be written.",
                                                  NotificationSubject::app(), std::nullopt,
                                                  std::string("settings"));
    });
    connect(&ports_.tray, &TrayIcon::activated, this, [this] { mainWindows_->openMainWindow(); });
    setUpMenuBarItem();
}

void CorvaneApp::setUpMenuBarItem() {
    if (!ports_.updates) {
        ownUpdates_ = std::make_unique<SystemPackagesUpdateBackend>();
        ports_.updates = ownUpdates_.get();
    }
    if (!ports_.autostart) {
        ownAutostart_ = std::make_unique<XdgAutostartEntry>(XdgAutostartEntry::forThisProcess(applicationId));
        ports_.autostart = ownAutostart_.get();
    }
    updater_ = std::make_unique<AppUpdater>(
        *ports_.updates, *settings_,
        AppUpdater::Windows{.hasOpenWindow = [this] { return mainWindows_->hasOpenWindow(); },
                            .setQuitFromMenuBar = [this] { mainWindows_->quitFromMenuBar = true; }});
    connect(mainWindows_.get(), &MainWindows::windowClosing, updater_.get(), &AppUpdater::windowWillClose);
    launchStatus_->desktop().setShellServices({.updater = updater_.get(),
                                               .autostart = ports_.autostart,
                                               .commandLineTool = CommandLineToolPlaces::forThisBuild()});
    menuBarModel_ = std::make_unique<MenuBarModel>(*launchStatus_);
    menuBarItem_ = std::make_unique<MenuBarItem>(
        ports_.tray, *menuBarModel_, *updater_,
        MenuBarMenu::Commands{.activateNotification =
                                  [this](const AppNotification& notification) {
                                      activateNotification(*launchStatus_, *navigation_, *mainWindows_,
                                                           notification);
                                  },
                              .openMainWindow = [this] { mainWindows_->openMainWindow(); },
                              .openSettings = [this] { showSettingsWindow(); },
                              .installUpdate = [this] { updater_->installNow(); },
                              .quit = [this] { delegate_->requestQuit(AppDelegate::QuitSource::trayMenu); }});
}

CorvaneApp::~CorvaneApp() {
    // One order for every way out: request every stop, let the workers finish while all they
    // report to still exists, and only then take the windows and the state down.
    launchStatus_->requestStops();
    workers_->drain();
    ports_.tray.setMenu(nullptr);
    launchStatus_->notifications().setSystemNotifications(nullptr);
    delete settingsWindow_;
    for (QObject* window : mainWindows_->registeredWindows()) {
        delete window;
    }
}

void CorvaneApp::launch() {
    settings_->reportIfUnwritable();
    updateTray();
    if (systemNotifications_) {
        systemNotifications_->start(*launchStatus_);
    }
    delegate_->applicationWillFinishLaunching();
    openNewMainWindow();
    delegate_->applicationDidFinishLaunching();
}

MailColumnPorts CorvaneApp::mailColumnPorts() const {
    MailColumnPorts ports = mailColumnPorts_;
    ports.conversations = conversationWindows_;
    return ports;
}

MainWindow* CorvaneApp::openNewMainWindow() {
    auto* window = new MainWindow({.state = *launchStatus_,
                                   .navigation = *navigation_,
                                   .mainWindows = *mainWindows_,
                                   .delegate = *delegate_,
                                   .mailColumnPorts = mailColumnPorts(),
                                   .openNewWindow = [this] { openNewMainWindow(); },
                                   .showSettings = [this] { showSettingsWindow(); }});
    window->show();
    return window;
}

void CorvaneApp::showSettingsWindow() {
    if (!settingsWindow_) {
        settingsWindow_ = new SettingsView(*launchStatus_);
        settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

SettingsView* CorvaneApp::settingsWindow() const {
    return settingsWindow_;
}

void CorvaneApp::updateTray() {
    ports_.tray.setVisible(settings_->showMenuBarExtra() && ports_.tray.isAvailable());
}

} // namespace corvane
