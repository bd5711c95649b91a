/*
 * Drives the updater with a fake backend that hands over versions on demand, and with window hooks
 * that read and write plain counters. An offered update is installed at once when no window is
 * open. Otherwise it waits for the last window to close or for a request, and the route taken
 * decides whether the relaunch stays in the background. Tests that close windows must run the
 * event loop afterwards, because the updater looks again only then.
 */
#include "app/state/AppUpdater.h"

#include "app/platform/FakeUpdateBackend.h"
#include "app/state/AppSettings.h"
#include "tests/app/support/LogCapture.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSignalSpy>

namespace corvane {
namespace {

// Holds the updater together with what it talks to, so a test changes the number of open windows
// and then reads what the backend and the settings received.
class AppUpdaterTest : public ::testing::Test {
protected:
    // The settings file is the test process's; start without an earlier test's flag.
    void SetUp() override { settings.takeRelaunchingInBackgroundForUpdate(); }

    // The hooks capture the fixture and not a copy of the numbers, so a later change to
    // openWindows is seen the next time the updater asks.
    AppUpdater::Windows windows() {
        return {.hasOpenWindow = [this] { return openWindows > 0; },
                .setQuitFromMenuBar = [this] { ++quitsLetThrough; }};
    }

    testing::LogCapture log;
    AppSettings settings;
    FakeUpdateBackend backend;
    int openWindows = 0;
    int quitsLetThrough = 0;
    // Declared last because its constructor takes the members above and already starts the
    // backend. It is also destroyed first, while they still exist.
    AppUpdater updater{backend, settings, windows()};
};

TEST_F(AppUpdaterTest, StartsTheBackendAndWaitsForNothingUntilAnUpdateIsHandedOver) {
    EXPECT_EQ(backend.starts, 1);
    EXPECT_FALSE(updater.readyVersion());
    // With no version handed over, neither way of installing may reach the backend.
    updater.installNow();
    updater.installWhenNoWindowOpen();
    EXPECT_TRUE(backend.installed.empty());
    EXPECT_EQ(updateSettingsCaption(updater), "Corvane updates itself when none of its windows are open.");
}

TEST_F(AppUpdaterTest, InstallsAtOnceWhenNoWindowIsOpenAndRelaunchesInTheTray) {
    backend.offer("2.1");
    EXPECT_EQ(backend.installed, std::vector<std::string>{"2.1"});
    EXPECT_TRUE(log.contains("update: installing with no window open; relaunching in the menu bar"));
    // The quit that the installation needs must be allowed exactly once, or it would be treated
    // like any other quit.
    EXPECT_EQ(quitsLetThrough, 1);
    EXPECT_TRUE(settings.takeRelaunchingInBackgroundForUpdate());
}

TEST_F(AppUpdaterTest, WaitsWhileAWindowIsOpenAndInstallsWhenTheLastCloses) {
    openWindows = 2;
    // Connected before the offer, since a spy counts only the signals sent after it was made.
    QSignalSpy ready(&updater, &AppUpdater::readyVersionChanged);
    backend.offer("2.1");
    EXPECT_TRUE(backend.installed.empty());
    EXPECT_EQ(updater.readyVersion(), "2.1");
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(updater.isWaitingForWindows());
    EXPECT_EQ(
        updateSettingsCaption(updater),
        "Version 2.1 is ready. Corvane installs it when its windows are closed, or now if you restart.");

    // A conversation window closes; the main window (or a minimised one) stays.
    openWindows = 1;
    updater.windowWillClose();
    QCoreApplication::processEvents();
    EXPECT_TRUE(backend.installed.empty());

    // The check runs after the close has been handled, not inside it.
    updater.windowWillClose();
    openWindows = 0;
    EXPECT_TRUE(backend.installed.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.installed, std::vector<std::string>{"2.1"});
    EXPECT_FALSE(updater.isWaitingForWindows());
    EXPECT_TRUE(settings.takeRelaunchingInBackgroundForUpdate());
}

TEST_F(AppUpdaterTest, ASecondHandOverReplacesTheWaitingUpdate) {
    openWindows = 1;
    backend.offer("2.1");
    backend.offer("2.2");
    EXPECT_EQ(updater.readyVersion(), "2.2");
    // A request installs even though a window is open, and it takes the newer version: 2.1 is
    // dropped, not queued.
    updater.installNow();
    EXPECT_EQ(backend.installed, std::vector<std::string>{"2.2"});
    EXPECT_TRUE(log.contains("update: installing on request"));
    EXPECT_EQ(quitsLetThrough, 1);
    // Unlike an installation with no window open, a requested one leaves the background flag
    // unset.
    EXPECT_FALSE(settings.takeRelaunchingInBackgroundForUpdate()) << "the new version opens its window";

    // Nothing waits any more: closing windows and asking again do nothing.
    openWindows = 0;
    updater.windowWillClose();
    QCoreApplication::processEvents();
    updater.installNow();
    EXPECT_EQ(backend.installed.size(), 1u);
}

TEST_F(AppUpdaterTest, TheRelaunchLetsTheQuitThrough) {
    // A relaunch started by the backend itself, with no offer before it, also has to let the quit
    // pass.
    backend.relaunch();
    EXPECT_EQ(quitsLetThrough, 1);
}

TEST(SystemPackagesUpdateBackendTest, NeverOffersAnUpdate) {
    AppSettings settings;
    SystemPackagesUpdateBackend backend;
    AppUpdater updater(backend, settings,
                       {.hasOpenWindow = [] { return false; }, .setQuitFromMenuBar = [] {}});
    // Gives queued work a chance to run, so an offer that arrived late would show up here too.
    QCoreApplication::processEvents();
    EXPECT_FALSE(updater.readyVersion());
    EXPECT_FALSE(updater.offersUpdates());
    EXPECT_EQ(updateSettingsCaption(updater), "Corvane is updated with your system’s packages.");
}

} // namespace
} // namespace corvane
