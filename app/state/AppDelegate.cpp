#include "app/state/AppDelegate.h"

#include "app/state/AppSettings.h"
#include "app/state/LaunchStatus.h"
#include "app/state/MainWindows.h"
#include "core/notify/AppLog.h"

#include <QPointer>
#include <QTimer>

namespace corvane {

AppDelegate::AppDelegate(LaunchStatus& launchStatus, MainWindows& mainWindows, AppSettings& settings,
                         Options options, QObject* parent)
    : QObject(parent), launchStatus_(launchStatus), mainWindows_(mainWindows), settings_(settings),
      options_(options) {}

void AppDelegate::applicationWillFinishLaunching() {
    if (options_.launchedAtLogin) {
        launchedInBackground_ = true;
    } else {
        launchedInBackground_ = settings_.takeRelaunchingInBackgroundForUpdate();
    }
    mainWindows_.observeWindows();
    if (launchedInBackground_ && mainWindows_.isMenuBarItemShown()) {
        mainWindows_.setActivationPolicy(MainWindows::ActivationPolicy::accessory);
        mainWindows_.suppressNextWindow = true;
    }
    AppLog::write(LogMessage::of("launch: in the background (login item or update) ", launchedInBackground_));
}

void AppDelegate::applicationDidFinishLaunching() {
    QTimer::singleShot(options_.windowCheckDelay, this, [this, background = launchedInBackground_] {
        if (background) {
            mainWindows_.suppressNextWindow = false;
        } else if (!mainWindows_.hasRegisteredWindow()) {
            AppLog::write("window: none open after launch; opening one");
            mainWindows_.openMainWindow();
        }
    });
    [](QPointer<AppDelegate> self) -> QCoro::Task<> {
        co_await self->launchStatus_.launchWork().start();
        if (!self) {
            co_return;
        }
        const auto& state = self->launchStatus_;
        if (self->launchedInBackground_ && (state.storage().storagePhase().isFailed() ||
                                            state.outputFolders().showFolderAccessWalkthrough())) {
            AppLog::write("launch: showing the window after a login launch");
            self->mainWindows_.suppressNextWindow = false;
            self->mainWindows_.openMainWindow();
        }
        Q_EMIT self->launchFinished();
    }(this);
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate(QuitSource source) {
    if (source != QuitSource::lastWindowClosed || mainWindows_.quitFromMenuBar) {
        return TerminateReply::terminateNow;
    }
    if (!mainWindows_.isMenuBarItemShown()) {
        AppLog::write("quit: the last window closed and no tray icon is shown");
        return TerminateReply::terminateNow;
    }
    AppLog::write("quit: the last window closed; still running in the tray");
    return TerminateReply::cancel;
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) {
        return true;
    }
    return !mainWindows_.openMainWindow();
}

void AppDelegate::requestQuit(QuitSource source) {
    if (source == QuitSource::trayMenu || source == QuitSource::update) {
        mainWindows_.quitFromMenuBar = true;
    }
    if (applicationShouldTerminate(source) == TerminateReply::terminateNow) {
        Q_EMIT terminationApproved();
    }
}

} // namespace corvane
