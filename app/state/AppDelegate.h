#pragma once

#include <QObject>

#include <chrono>

namespace corvane {

class AppSettings;
class LaunchStatus;
class MainWindows;

// Decides at launch whether Corvane starts in the background, starts the launch sequence,
// and what a quit request means. As on every Linux desktop, Quit quits, from the window's menu
// as from the tray's; closing the last window keeps Corvane running only while its tray icon
// is shown, since without it nothing would be left to reach the process by.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    // Where a quit request comes from. `system` stands for the session ending or a termination
    // signal: it always quits. `lastWindowClosed` quits only without a tray icon.
    enum class QuitSource { applicationMenu, trayMenu, update, system, lastWindowClosed };
    enum class TerminateReply { terminateNow, cancel };

    struct Options {
        // Started by the desktop's autostart entry (--autostart).
        bool launchedAtLogin = false;
        // From launch to the check that opens a window when none registered.
        std::chrono::milliseconds windowCheckDelay{500};
    };

    AppDelegate(LaunchStatus& launchStatus, MainWindows& mainWindows, AppSettings& settings, Options options,
                QObject* parent = nullptr);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    TerminateReply applicationShouldTerminate(QuitSource source);
    // Another launch asked for a window (the desktop's "reopen"); false when one was shown.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // Runs the quit rules; `terminationApproved` is emitted when the process should exit.
    void requestQuit(QuitSource source);

    bool launchedInBackground() const { return launchedInBackground_; }
    LaunchStatus& launchStatus() const { return launchStatus_; }

Q_SIGNALS:
    void terminationApproved();
    // The launch task has ended (storage ready or failed).
    void launchFinished();

private:
    LaunchStatus& launchStatus_;
    MainWindows& mainWindows_;
    AppSettings& settings_;
    Options options_;
    bool launchedInBackground_ = false;
};

} // namespace corvane
