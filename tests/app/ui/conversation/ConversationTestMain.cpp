// Conversation window tests: a QApplication on the offscreen platform, prepared for the web
// engine before it exists.
#include "tests/app/ui/conversation/ConversationTestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>

// Read by the address sanitizer at start-up, whatever the environment holds (ctest's discovered
// tests keep only the first of several environment entries). Qt WebEngine's own prebuilt code
// frees some objects through a base of another size, and keeps its engine objects until exit.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Gui.so\nleak:libQt6Widgets.so\nleak:libQt6Core.so\n"
           "leak:libglib-2.0.so\nleak:libQt6WebEngineCore.so\nleak:libQt6WebEngineWidgets.so\n";
}

int main(int argc, char** argv) {
    corvane::testing::prepareWebEngineProcess();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
