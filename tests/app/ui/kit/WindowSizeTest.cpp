// Where a window opens: its frame, not only its own area, inside the part of the screen the desktop
// leaves free.
#include "app/ui/kit/WindowSize.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(WindowSize, TheFrameOpensCentredInsideTheFreePart) {
    const QRect laptop(0, 0, 1280, 720);
    const QRect belowAPanel(0, 32, 1280, 688);
    const QMargins titleBar(1, 24, 1, 1);
    const struct {
        const char* name;
        QRect available;
        QMargins frame;
        QSize wanted;
        QSize minimum;
        QRect client;
    } cases[] = {
        {"room to spare", laptop, titleBar, {760, 500}, {520, 400}, {260, 121, 760, 500}},
        {"taller than the screen", laptop, titleBar, {760, 820}, {520, 400}, {260, 24, 760, 695}},
        {"below a panel", belowAPanel, titleBar, {1280, 720}, {800, 500}, {1, 56, 1278, 663}},
        {"no frame", laptop, {}, {1280, 720}, {}, {0, 0, 1280, 720}},
        {"a minimum beyond the screen",
         {0, 0, 800, 500},
         titleBar,
         {900, 600},
         {900, 600},
         {1, 24, 900, 600}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QRect client =
            fittedClientRect(testCase.available, testCase.frame, testCase.wanted, testCase.minimum);
        EXPECT_EQ(client, testCase.client);
        if (testCase.minimum.width() <= testCase.available.width()) {
            EXPECT_TRUE(testCase.available.contains(client + testCase.frame));
        }
    }
}

} // namespace
} // namespace corvane
