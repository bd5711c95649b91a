// Conversation window tests: a QApplication on the offscreen platform, with the message page
// scheme registered and GL contexts shared before it exists, as the web engine needs.
#include "app/ui/conversation/MessageWebProfile.h"
#include "tests/app/support/TestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The engine's sandbox cannot start for root; only then is it switched off.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    corvane::testing::isolateUserFolders();
    corvane::registerMessagePageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
