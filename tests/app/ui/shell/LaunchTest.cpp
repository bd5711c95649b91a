#include "tests/app/support/AppTestFixture.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"

#include "app/state/MainWindows.h"
#include "app/ui/shell/MainWindow.h"
#include "app/ui/shell/MainWindowRoot.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

TEST(Launch, AnOrdinaryLaunchOpensOneMainWindowOnTheEmptyPane) {
    AppTestFixture fixture;
    fixture.launch();

    const auto windows = fixture.app->mainWindows().registeredWindows();
    ASSERT_EQ(windows.size(), 1u);
    auto* window = qobject_cast<MainWindow*>(windows.front());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
    EXPECT_EQ(fixture.app->launchStatus().storagePhase(), StoragePhase::ready());
    EXPECT_TRUE(waitUntil([&] { return window->root()->readyPane()->isVisible(); }));
    saveScreenshot(window, "launch-ordinary-main-window");
}

} // namespace
} // namespace corvane::testing
