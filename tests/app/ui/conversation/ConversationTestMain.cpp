// Conversation window tests: a QApplication on the offscreen platform, prepared for the web
// engine before it exists.
#include "tests/app/ui/conversation/ConversationTestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    corvane::testing::prepareWebEngineProcess();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
