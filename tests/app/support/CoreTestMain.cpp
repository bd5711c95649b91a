// Model tests: a QCoreApplication for the event loop, no display.
#include "LeakSuppressions.h"
#include "tests/app/support/GuiThreadStatements.h"
#include "tests/app/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
    corvane::testing::isolateUserFolders();
    corvane::testing::watchStatementThreads();
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
