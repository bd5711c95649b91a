/*
 * Exercises the registry of main windows against a fake window system, so window closing,
 * activation and minimising are driven by hand. The fixture wires the registry to the fake
 * windows, the settings and a tray check, then starts observing. Tests add fake windows, register
 * some of them, close or open them, and read back the activation policy, the captured log lines
 * and the signal count. Where work is deferred to the event loop, a test must process events
 * before it checks the outcome.
 */
#include "app/state/MainWindows.h"

#include "app/state/AppSettings.h"
#include "tests/app/support/CapturedLog.h"
#include "tests/app/support/FakeWindowSystem.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSettings>

namespace corvane::testing {
namespace {

using Policy = MainWindows::ActivationPolicy;

class MainWindowsTest : public ::testing::Test {
protected:
    MainWindowsTest() {
        // QSettings keeps its values in per-user storage that outlives a fixture, so it is emptied
        // here to stop one test's stored values from reaching the next.
        QSettings(QSettings::IniFormat, QSettings::UserScope, AppSettings::organisationName,
                  AppSettings::applicationName)
            .clear();
        registry.observeWindows();
    }

    FakeWindowSystem windows;
    AppSettings settings;
    bool trayAvailable = true;
    // Declared after the windows and settings it is built from, so it is also destroyed before
    // them. The lambda reads trayAvailable at each call, which lets a test flip the flag midway.
    MainWindows registry{windows, settings, [this] { return trayAvailable; }};
    CapturedLog log;
};

TEST_F(MainWindowsTest, RegisteringTheSameWindowTwiceKeepsOneEntryAtTheEnd) {
    FakeWindow* first = windows.add();
    FakeWindow* second = windows.add();
    registry.registerWindow(first);
    registry.registerWindow(second);
    registry.registerWindow(first);
    // The order matters, since opening picks the first entry: registering first again turns
    // [first, second] into [second, first].
    EXPECT_EQ(registry.registeredWindows(), (std::vector<QObject*>{second, first}));
}

TEST_F(MainWindowsTest, ThePolicyFollowsWhatIsOnScreenAndTheTray) {
    FakeWindow* main = windows.add();
    // Never registered, yet it still counts as a window on screen for the policy.
    FakeWindow* settingsWindow = windows.add();
    registry.registerWindow(main);

    windows.closeNow(main);
    EXPECT_EQ(registry.activationPolicy(), Policy::regular) << "the Settings window is still open";
    windows.closeNow(settingsWindow);
    EXPECT_EQ(registry.activationPolicy(), Policy::accessory);
    EXPECT_EQ(log.count("window: activation policy accessory"), 1);

    // A dialog or panel never keeps the policy regular.
    windows.add(false);
    windows.becameActive();
    EXPECT_EQ(registry.activationPolicy(), Policy::accessory);
}

TEST_F(MainWindowsTest, WithoutATrayItemClosingEverythingStaysRegularSilently) {
    // Each round removes one condition: first the tray exists but the setting is off, then the
    // setting is on but there is no tray. Accessory therefore needs both.
    for (const bool hidden : {true, false}) {
        trayAvailable = hidden;
        settings.setShowMenuBarExtra(!hidden);
        FakeWindow* main = windows.add();
        registry.registerWindow(main);
        windows.closeNow(main);
        EXPECT_EQ(registry.activationPolicy(), Policy::regular);
    }
    EXPECT_EQ(log.countStartingWith("window: activation policy"), 0);
}

TEST_F(MainWindowsTest, TellsWhenTheLastWindowOnScreenHasClosed) {
    int lastClosed = 0;
    QObject::connect(&registry, &MainWindows::lastWindowClosed, [&] { ++lastClosed; });
    FakeWindow* main = windows.add();
    FakeWindow* conversation = windows.add();
    windows.add(false); // a dialog keeps nothing open
    registry.registerWindow(main);

    windows.closeNow(main);
    // Runs queued work first, so that a count of zero means nothing was sent rather than not yet
    // delivered.
    QCoreApplication::processEvents();
    EXPECT_EQ(lastClosed, 0) << "a conversation window is still open";
    windows.closeNow(conversation);
    QCoreApplication::processEvents();
    EXPECT_EQ(lastClosed, 1);

    // A close that the window refused leaves it on screen: nothing is sent.
    FakeWindow* refusing = windows.add();
    registry.registerWindow(refusing);
    // Announces the close without carrying it out, so the window is still on screen when the
    // registry looks.
    registry.windowWillClose(refusing);
    QCoreApplication::processEvents();
    EXPECT_EQ(lastClosed, 1);
}

TEST_F(MainWindowsTest, OpeningShowsTheFirstRegisteredWindowAndRestoresItsPolicy) {
    FakeWindow* first = windows.add();
    FakeWindow* second = windows.add();
    registry.registerWindow(first);
    registry.registerWindow(second);
    first->minimized = true;
    // Starting from accessory makes the return to regular a real change, which is logged once.
    registry.setActivationPolicy(Policy::accessory);

    EXPECT_TRUE(registry.openMainWindow());
    EXPECT_EQ(first->broughtToFront, 1);
    EXPECT_FALSE(first->minimized);
    EXPECT_EQ(second->broughtToFront, 0);
    EXPECT_EQ(registry.activationPolicy(), Policy::regular);
    EXPECT_EQ(log.count("window: activation policy regular"), 1);
}

TEST_F(MainWindowsTest, OpeningWithoutAWindowUsesTheStoredActionThenTheMenuCommand) {
    int opened = 0;
    registry.setOpenWindowAction([&] { ++opened; });
    EXPECT_TRUE(registry.openMainWindow());
    EXPECT_EQ(opened, 1);

    // A second registry with no stored action and no registered window, so only the menu command
    // is left to try.
    MainWindows bare(windows, settings, [] { return true; });
    windows.hasNewWindowCommand = true;
    EXPECT_TRUE(bare.openMainWindow());
    EXPECT_EQ(windows.newWindowCommands, 1);

    windows.hasNewWindowCommand = false;
    EXPECT_FALSE(bare.openMainWindow());
    EXPECT_EQ(log.count("window: no way to open a main window"), 1);
}

TEST_F(MainWindowsTest, ASuppressedWindowIsClosedOnTheNextTurnAndLaterOnesStay) {
    registry.suppressNextWindow = true;
    FakeWindow* initial = windows.add();
    registry.registerWindow(initial);
    // The flag is used up at registration, before the window closes on the next turn; that is why
    // the later window stays.
    EXPECT_FALSE(registry.suppressNextWindow);
    QCoreApplication::processEvents();
    EXPECT_FALSE(registry.hasRegisteredWindow());
    EXPECT_EQ(log.count("window: launched at login; closing the initial window"), 1);

    FakeWindow* later = windows.add();
    registry.registerWindow(later);
    QCoreApplication::processEvents();
    EXPECT_TRUE(registry.hasRegisteredWindow());
}

TEST_F(MainWindowsTest, FrontmostNeedsAnActiveApplicationAndAWindowNotMinimised) {
    FakeWindow* main = windows.add();
    registry.registerWindow(main);
    EXPECT_TRUE(registry.isFrontmostWithVisibleWindow());
    windows.active = false;
    EXPECT_FALSE(registry.isFrontmostWithVisibleWindow());
    windows.active = true;
    main->minimized = true;
    EXPECT_FALSE(registry.isFrontmostWithVisibleWindow());
    // A minimised window is not frontmost but still counts as open.
    EXPECT_TRUE(registry.hasOpenWindow());
}

TEST_F(MainWindowsTest, ClosingTheWindowsClosesMainAndTitledWindowsOnly) {
    registry.registerWindow(windows.add());
    // Left unregistered on purpose: closing must reach it too, while the panel survives.
    windows.add();
    FakeWindow* panel = windows.add(false);
    registry.closeWindows();
    EXPECT_EQ(windows.windows(), std::vector<QObject*>{panel});
}

} // namespace
} // namespace corvane::testing
