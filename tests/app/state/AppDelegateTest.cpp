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

    // Quit quits, whatever asks and whether or not the tray icon is shown.
    struct Case {
        bool trayAvailable;
        bool showInTray;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        trayAvailable = c.trayAvailable;
        state.settings.setShowMenuBarExtra(c.showInTray);
        for (const Source source :
             {Source::applicationMenu, Source::trayMenu, Source::update, Source::system}) {
            EXPECT_EQ(app->applicationShouldTerminate(source), Reply::terminateNow)
                << "tray " << c.trayAvailable << ", shown " << c.showInTray << ", source " << int(source);
        }
    }
    EXPECT_TRUE(registry.hasRegisteredWindow()) << "quitting closes nothing by itself";

    // Closing the last window quits only when no tray icon is left to reach Corvane by.
    const Case lastWindow[] = {{true, true}, {false, true}, {true, false}};
    const Reply expected[] = {Reply::cancel, Reply::terminateNow, Reply::terminateNow};
    for (std::size_t index = 0; index < std::size(lastWindow); ++index) {
        trayAvailable = lastWindow[index].trayAvailable;
        state.settings.setShowMenuBarExtra(lastWindow[index].showInTray);
        EXPECT_EQ(app->applicationShouldTerminate(Source::lastWindowClosed), expected[index]) << index;
    }
    EXPECT_EQ(log.count("quit: the last window closed; still running in the tray"), 1);
    EXPECT_EQ(log.count("quit: the last window closed and no tray icon is shown"), 2);

    trayAvailable = true;
    state.settings.setShowMenuBarExtra(true);
    QSignalSpy approved(app.get(), &AppDelegate::terminationApproved);
    app->requestQuit(Source::lastWindowClosed);
    EXPECT_EQ(approved.count(), 0);
    app->requestQuit(Source::applicationMenu);
    EXPECT_EQ(approved.count(), 1);
    app->requestQuit(Source::trayMenu);
    EXPECT_EQ(approved.count(), 2);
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
