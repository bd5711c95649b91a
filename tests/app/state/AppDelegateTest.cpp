#include "app/state/AppDelegate.h"

#include "app/state/MainWindows.h"
#include "tests/app/support/CapturedLog.h"
#include "tests/app/support/FakeWindowSystem.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QSettings>
#include <QSignalSpy>

namespace corvane::testing {
namespace {

using Source = AppDelegate::QuitSource;
using Reply = AppDelegate::TerminateReply;

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() {
        QSettings(QSettings::IniFormat, QSettings::UserScope, AppSettings::organisationName,
                  AppSettings::applicationName)
            .clear();
    }

    std::unique_ptr<AppDelegate> delegate(bool atLogin) {
        return std::make_unique<AppDelegate>(*state.state, registry, state.settings,
                                             AppDelegate::Options{atLogin, std::chrono::milliseconds(0)});
    }

    StateTestFixture state;
    FakeWindowSystem windows;
    bool trayAvailable = true;
    MainWindows registry{windows, state.settings, [this] { return trayAvailable; }};
    CapturedLog log;
};

TEST_F(AppDelegateTest, ALoginLaunchLeavesTheUpdateFlagForTheNextOrdinaryLaunch) {
    state.settings.setRelaunchingInBackgroundForUpdate(true);
    auto atLogin = delegate(true);
    atLogin->applicationWillFinishLaunching();
    EXPECT_TRUE(atLogin->launchedInBackground());
    EXPECT_TRUE(registry.suppressNextWindow);
    EXPECT_EQ(registry.activationPolicy(), MainWindows::ActivationPolicy::accessory);
    EXPECT_EQ(log.count("launch: in the background (login item or update) true"), 1);

    MainWindows fresh(windows, state.settings, [] { return true; });
    AppDelegate afterUpdate(*state.state, fresh, state.settings, {});
    afterUpdate.applicationWillFinishLaunching();
    EXPECT_TRUE(afterUpdate.launchedInBackground());

    AppDelegate ordinary(*state.state, fresh, state.settings, {});
    ordinary.applicationWillFinishLaunching();
    EXPECT_FALSE(ordinary.launchedInBackground());
}

TEST_F(AppDelegateTest, ABackgroundLaunchWithoutATraySuppressesNothing) {
    trayAvailable = false;
    auto atLogin = delegate(true);
    atLogin->applicationWillFinishLaunching();
    EXPECT_TRUE(atLogin->launchedInBackground());
    EXPECT_FALSE(registry.suppressNextWindow);
    EXPECT_EQ(registry.activationPolicy(), MainWindows::ActivationPolicy::regular);
}

TEST_F(AppDelegateTest, AnOrdinaryLaunchWithNoWindowGetsOneAfterTheCheck) {
    int opened = 0;
    registry.setOpenWindowAction([&] { ++opened; });
    auto ordinary = delegate(false);
    QSignalSpy finished(ordinary.get(), &AppDelegate::launchFinished);
    ordinary->applicationWillFinishLaunching();
    ordinary->applicationDidFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1 && opened == 1; }));
    EXPECT_EQ(log.count("window: none open after launch; opening one"), 1);
}

TEST_F(AppDelegateTest, ALoginLaunchShowsTheWindowOnlyWhenStorageFailed) {
    std::filesystem::create_directories(state.root() / "metadata.sqlite");
    int opened = 0;
    registry.setOpenWindowAction([&] { ++opened; });
    auto atLogin = delegate(true);
    QSignalSpy finished(atLogin.get(), &AppDelegate::launchFinished);
    atLogin->applicationWillFinishLaunching();
    atLogin->applicationDidFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(log.count("launch: showing the window after a login launch"), 1);
}

TEST_F(AppDelegateTest, QuitRules) {
    auto app = delegate(false);
    registry.registerWindow(windows.add());

    // The tray item is shown: the window's Quit only closes the windows.
    EXPECT_EQ(app->applicationShouldTerminate(Source::applicationMenu), Reply::cancel);
    EXPECT_FALSE(registry.hasRegisteredWindow());
    EXPECT_EQ(log.count("quit: closing windows; still running in the menu bar"), 1);

    EXPECT_EQ(app->applicationShouldTerminate(Source::system), Reply::terminateNow);
    trayAvailable = false;
    EXPECT_EQ(app->applicationShouldTerminate(Source::applicationMenu), Reply::terminateNow);
    trayAvailable = true;
    state.settings.setShowMenuBarExtra(false);
    EXPECT_EQ(app->applicationShouldTerminate(Source::applicationMenu), Reply::terminateNow);
    state.settings.setShowMenuBarExtra(true);

    QSignalSpy approved(app.get(), &AppDelegate::terminationApproved);
    app->requestQuit(Source::applicationMenu);
    EXPECT_EQ(approved.count(), 0);
    app->requestQuit(Source::trayMenu);
    EXPECT_EQ(approved.count(), 1);
    EXPECT_TRUE(registry.quitFromMenuBar);
    app->requestQuit(Source::applicationMenu);
    EXPECT_EQ(approved.count(), 2) << "after the tray's Quit every request quits";
}

TEST_F(AppDelegateTest, ReopenWithoutVisibleWindowsOpensOne) {
    auto app = delegate(false);
    int opened = 0;
    registry.setOpenWindowAction([&] { ++opened; });
    EXPECT_TRUE(app->applicationShouldHandleReopen(true));
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(app->applicationShouldHandleReopen(false));
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace corvane::testing
