#pragma once

#include "app/state/CommandLineToolPlaces.h"
#include "core/notify/NotificationSubject.h"

#include <QPointer>

#include <utility>

namespace corvane {

class AppUpdater;
class AutostartEntry;
class MainWindows;
class SystemEvents;
class WindowNavigation;

// The desktop the state reaches: its events, the main windows and their navigation, and the
// tray's and General settings' services. Each is handed over once by the application object and
// may be absent (a test leaves out what it does not use).
class Desktop final {
public:
    // The self-updater, the login item and the command-line tool's places; none in plain state tests.
    struct ShellServices {
        AppUpdater* updater = nullptr;
        AutostartEntry* autostart = nullptr;
        CommandLineToolPlaces commandLineTool;
    };

    void setSystemEvents(SystemEvents* events) { systemEvents_ = events; }
    SystemEvents* systemEvents() const { return systemEvents_; }
    const ShellServices& shellServices() const { return shellServices_; }
    void setShellServices(ShellServices services) { shellServices_ = std::move(services); }

    void attachWindows(MainWindows* windows, WindowNavigation* navigation);
    MainWindows* windows() const;
    WindowNavigation* navigation() const;
    bool isFrontmostWithVisibleWindow() const;
    // Selects the account or Smart Folder in the main window and brings the window up.
    void showNotificationSubject(const NotificationSubject& subject);

private:
    SystemEvents* systemEvents_ = nullptr;
    QPointer<MainWindows> windows_;
    QPointer<WindowNavigation> navigation_;
    ShellServices shellServices_;
};

} // namespace corvane
