// Widget tests and application runs: a QApplication on the offscreen platform.
#include "LeakSuppressions.h"
#include "tests/app/support/GuiThreadStatements.h"
#include "tests/app/support/TestEnvironment.h"
#include "tests/app/support/TestScreens.h"

#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", corvane::testing::offscreenPlatformWithTestScreens());
    }
    corvane::testing::isolateUserFolders();
    corvane::testing::watchStatementThreads();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
