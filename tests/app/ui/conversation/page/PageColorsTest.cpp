/*
 * Checks where the window's colours land in a page and which of them get there. A page built by
 * markdownPage goes through withPageColorsForOwnPage, and a message's own HTML goes through
 * insertContentPolicy and then withPageColorsForMessageHTML. The tests compare offsets in the
 * resulting text, since between equal CSS rules the later one wins.
 */
#include "app/ui/conversation/page/PageColors.h"

#include "app/ui/conversation/page/MarkdownPage.h"
#include "app/ui/conversation/page/MessagePage.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

const PageColors dark{.dark = true, .text = "#eeeeec", .background = "#242424", .link = "#8ab4f8"};

TEST(PageColors, CorvanesOwnPageTakesTheWindowsColoursAfterItsStylesheet) {
    const std::string page = withPageColorsForOwnPage(markdownPage("<p>Hello</p>"), dark);
    const std::size_t colours = page.find("color-scheme: dark");
    ASSERT_NE(colours, std::string::npos);
    // A page without CanvasText fails here too, because find then returns npos, the largest value.
    EXPECT_GT(colours, page.find("CanvasText")) << "after the stylesheet, so it wins";
    EXPECT_LT(colours, page.find("</head>"));
    EXPECT_NE(page.find("color: #eeeeec"), std::string::npos);
    EXPECT_NE(page.find("color: #8ab4f8"), std::string::npos);
    EXPECT_EQ(page.find("background: #242424"), std::string::npos) << "the page stays transparent";
}

TEST(PageColors, AMessagesOwnHTMLGetsThemBeforeItsOwnStyles) {
    const std::string message = insertContentPolicy(
        "<html><head><style>p { color: red }</style></head><body><p>Hi</p></body></html>");
    const std::string page = withPageColorsForMessageHTML(message, dark);
    const std::size_t colours = page.find("background: #242424");
    ASSERT_NE(colours, std::string::npos);
    EXPECT_GT(colours, page.find(contentPolicyMeta));
    EXPECT_LT(colours, page.find("p { color: red }"));
}

TEST(PageColors, OnlyHexColoursReachTheStylesheet) {
    // The text value tries to close its rule and open another; the background has the right
    // length, but g is no hex digit.
    const PageColors hostile{.text = "red;} body{display:none", .background = "#12345g", .link = "#abcdef"};
    const std::string page = withPageColorsForOwnPage(markdownPage(""), hostile);
    EXPECT_EQ(page.find("display:none"), std::string::npos);
    EXPECT_EQ(page.find("#12345g"), std::string::npos);
    EXPECT_NE(page.find("#abcdef"), std::string::npos);
}

} // namespace
} // namespace corvane
