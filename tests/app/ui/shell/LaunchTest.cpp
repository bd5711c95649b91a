/*
 * Starts and quits the application under different conditions: at login, with or without a tray,
 * with storage that cannot be opened and with settings that cannot be saved. A test prepares its
 * conditions before fixture.launch, which returns once the launch is through, and then looks at
 * the windows, the tray and the storage phase. Work that follows from queued calls is either
 * waited for with waitUntil or, where nothing should happen, drained before the check. Quits do
 * not end the test process; the fixture counts them in quitsApproved.
 */
#include "app/state/AppSettings.h"
#include "app/state/MainWindows.h"
#include "app/ui/shell/MainWindow.h"
#include "app/ui/shell/MainWindowRoot.h"
#include "app/ui/shell/StoragePreparationView.h"
#include "tests/app/support/AppTestFixture.h"
#include "tests/app/support/CapturedLog.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace corvane::testing {
namespace {

TEST(Launch, AnOrdinaryLaunchOpensOneMainWindowOnTheEmptyPane) {
    AppTestFixture fixture;
    fixture.launch();

    MainWindow* window = fixture.onlyMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Corvane");
    EXPECT_EQ(window->size(), QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
    EXPECT_EQ(fixture.app->launchStatus().storage().storagePhase(), StoragePhase::ready());
    EXPECT_TRUE(waitUntil([&] { return window->root()->readyPane()->isVisible(); }));
    EXPECT_TRUE(fixture.tray.visible);
    saveScreenshot(window, "launch-ordinary-main-window");
}

TEST(Launch, ALoginLaunchWithTheTrayShownClosesTheFirstWindowOnce) {
    // Made before the application, so that the messages of the launch itself are captured.
    CapturedLog log;
    AppTestFixture fixture({.launchedAtLogin = true});
    fixture.launch();
    ASSERT_TRUE(waitUntil([&] { return !fixture.app->mainWindows().hasRegisteredWindow(); }));
    EXPECT_EQ(log.count("window: launched at login; closing the initial window"), 1);
    EXPECT_EQ(fixture.app->mainWindows().activationPolicy(), MainWindows::ActivationPolicy::accessory);

    // A window asked for later stays.
    fixture.tray.click();
    MainWindow* window = nullptr;
    // The assignment inside the condition is meant: each poll asks for the window again, and the
    // last answer is used for the screenshot.
    ASSERT_TRUE(waitUntil([&] { return (window = fixture.onlyMainWindow()) && window->isVisible(); }));
    // A second closing would come from a queued call. Only when the queue is empty does a window
    // that is still there prove that it stays.
    ASSERT_TRUE(drainQueuedEvents());
    EXPECT_TRUE(fixture.app->mainWindows().hasRegisteredWindow());
    EXPECT_EQ(log.count("window: launched at login; closing the initial window"), 1);
    saveScreenshot(window, "launch-login-window-opened-from-tray");
}

TEST(Launch, ALoginLaunchWithoutATrayKeepsItsWindow) {
    // Without a tray a closed window would leave no way back to the application, so the login
    // launch must not close it.
    AppTestFixture fixture({.launchedAtLogin = true, .trayAvailable = false});
    fixture.launch();
    ASSERT_TRUE(drainQueuedEvents());
    ASSERT_NE(fixture.onlyMainWindow(), nullptr);
    EXPECT_FALSE(fixture.tray.visible);
}

TEST(Launch, UnopenableStorageShowsTheFailureAndRetryReachesReady) {
    AppTestFixture fixture;
    const auto blocker = fixture.root() / "metadata.sqlite";
    // SQLite cannot open a folder as a database, so a folder with the file's name makes the
    // storage fail. It has to be there before the launch.
    std::filesystem::create_directories(blocker);
    fixture.launch();
    auto& state = fixture.app->launchStatus();
    ASSERT_TRUE(state.storage().storagePhase().isFailed());

    MainWindow* window = fixture.onlyMainWindow();
    ASSERT_NE(window, nullptr);
    StoragePreparationView* preparation = window->root()->storagePreparation();
    ASSERT_TRUE(preparation->isVisible());
    EXPECT_TRUE(preparation->retryButton()->isVisible());
    EXPECT_NE(preparation->messageLabel()->text().toStdString().find(blocker.string()), std::string::npos);
    saveScreenshot(window, "launch-storage-failed");

    // The path must be free before the retry, which then creates the database there. This call
    // removes a folder only while it is empty.
    std::filesystem::remove(blocker);
    QTest::keyClick(preparation->retryButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return state.storage().storagePhase().isReady(); }));
    EXPECT_TRUE(waitUntil([&] { return window->root()->readyPane()->isVisible(); }));
    saveScreenshot(window, "launch-storage-ready-after-retry");
}

TEST(Launch, WhilePreparingThePaneIsBlank) {
    AppTestFixture fixture;
    // Calls the application's own launch and not the fixture's, so control comes back while the
    // storage is still being prepared.
    fixture.app->launch();
    MainWindow* window = fixture.onlyMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(fixture.app->launchStatus().storage().storagePhase(), StoragePhase::preparing());
    EXPECT_FALSE(window->root()->storagePreparation()->retryButton()->isVisible());
    saveScreenshot(window, "launch-preparing");
    bool finished = false;
    QObject::connect(&fixture.app->delegate(), &AppDelegate::launchFinished,
                     [&finished] { finished = true; });
    // The launch is still running and its signal writes to a local variable, so the test waits for
    // the end before it leaves.
    waitUntil([&] { return finished; });
}

TEST(Launch, AnUnwritableSettingsFileIsReportedWithItsPath) {
    const QString file = AppSettings().fileName();
    // A folder where the file belongs: no user, not even root, can write it.
    std::filesystem::remove(file.toStdString());
    ASSERT_TRUE(std::filesystem::create_directories(file.toStdString()));
    {
        // The inner block ends the application before the folder is removed, so the path is
        // blocked for as long as it runs.
        AppTestFixture fixture;
        fixture.launch();
        const auto& errors = fixture.app->launchStatus().notifications().notificationCentre().errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].id, "settings");
        EXPECT_EQ(errors[0].title, "Couldn’t save Corvane’s settings");
        EXPECT_NE(errors[0].detail->find(file.toStdString()), std::string::npos);
        // Settings that cannot be saved are reported but do not hold up the storage.
        EXPECT_TRUE(fixture.app->launchStatus().storage().storagePhase().isReady());
    }
    // Frees the path again, so that later tests can save their settings.
    std::filesystem::remove_all(file.toStdString());
}

TEST(QuitRules, CtrlQQuitsAlsoWithTheTrayShown) {
    AppTestFixture fixture;
    fixture.launch();
    MainWindow* window = fixture.onlyMainWindow();
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(fixture.quitsApproved, 1);
}

TEST(QuitRules, ClosingTheLastWindowKeepsCorvaneInTheTrayOnly) {
    struct Case {
        bool trayAvailable;
        bool showInTray;
        int quits;
    };
    // The application stays only if a tray exists and the setting shows the icon in it. If either
    // is missing, closing the last window counts one quit.
    for (const Case c : {Case{true, true, 0}, Case{false, true, 1}, Case{true, false, 1}}) {
        AppTestFixture fixture({.trayAvailable = c.trayAvailable});
        // Set before the launch, so the tray icon is shown or left out from the start.
        fixture.app->launchStatus().settings().setShowMenuBarExtra(c.showInTray);
        fixture.launch();
        MainWindow* window = fixture.onlyMainWindow();
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return !fixture.app->mainWindows().hasRegisteredWindow(); }));
        // A quit is asked for from a queued call after the window went.
        ASSERT_TRUE(drainQueuedEvents());
        EXPECT_EQ(fixture.quitsApproved, c.quits) << "tray " << c.trayAvailable << ", shown " << c.showInTray;
        if (c.quits == 0) {
            // Kept in the tray: a later launch brings a window back.
            fixture.singleInstance.requestActivation();
            // The window comes back through the event loop, so it is waited for.
            EXPECT_TRUE(waitUntil([&] { return fixture.app->mainWindows().hasRegisteredWindow(); }));
        }
    }
}

TEST(QuitRules, WithoutATrayQuitEndsTheProcess) {
    AppTestFixture fixture({.trayAvailable = false});
    fixture.launch();
    MainWindow* window = fixture.onlyMainWindow();
    ASSERT_NE(window, nullptr);
    // Triggers the action directly, so the window need not be active as it must be for the
    // shortcut.
    window->quitAction()->trigger();
    EXPECT_EQ(fixture.quitsApproved, 1);
}

TEST(QuitRules, TheSystemsQuitAlwaysEndsTheProcess) {
    AppTestFixture fixture;
    fixture.launch();
    fixture.termination.post();
    // Checked straight after the post, with no wait: the quit has to be approved within that call,
    // even though the tray is shown.
    EXPECT_EQ(fixture.quitsApproved, 1);
}

} // namespace
} // namespace corvane::testing
