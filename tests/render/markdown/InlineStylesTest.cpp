#include "core/render/markdown/InlineStyles.h"

#include <gtest/gtest.h>

namespace corvane::markdown {
namespace {

TEST(InlineStyles, ParsesDeclarations) {
    EXPECT_EQ(parseStyleDeclarations("color:red;;font-weight:bold"),
              (Declarations{{"color", "red"}, {"font-weight", "bold"}}));
    EXPECT_EQ(parseStyleDeclarations("font-weight: bold !IMPORTANT"),
              (Declarations{{"font-weight", "bold"}}));
    EXPECT_EQ(parseStyleDeclarations("FONT-WEIGHT:Bold"), (Declarations{{"font-weight", "Bold"}}));
    EXPECT_EQ(parseStyleDeclarations("color:red;color:blue;junk;:x;width:"),
              (Declarations{{"color", "blue"}, {"width", ""}}));
    EXPECT_EQ(parseStyleDeclarations("background:url(a;b)"), (Declarations{{"background", "url(a"}}));
}

TEST(InlineStyles, HiddenElements) {
    const std::pair<const char*, bool> cases[] = {
        {"display:none", true},
        {"display: NONE", true},
        {"display:none !important", true},
        {"display:none-ish", false},
        {"visibility:hidden", true},
        {"visibility:collapse", false},
        {"mso-hide:all", true},
        {"opacity:0", true},
        {"opacity: 0.0", true},
        {"opacity:0.001", false},
        {"overflow:hidden;max-height:0px", true},
        {"overflow-y:hidden;height:0", true},
        {"overflow:hidden;height:1px", false},
        {"height:0", false},
        {"", false},
    };
    for (const auto& [style, hidden] : cases) {
        EXPECT_EQ(isHidden(parseStyleDeclarations(style), false), hidden) << style;
    }
    EXPECT_TRUE(isHidden({}, true));
}

TEST(InlineStyles, CssNumbers) {
    for (const char* zero : {"0", "0px", "0%", "-0", "0.0em", " 0 "})
        EXPECT_EQ(cssNumber(zero), 0.0) << zero;
    for (const char* none : {"1 px", "calc(0)", "1.2.3", "px", "", "1e5"}) {
        EXPECT_EQ(cssNumber(none), std::nullopt) << none;
    }
    EXPECT_EQ(cssNumber("12.5PX"), 12.5);
}

InlineStyle applied(const char* css, InlineStyle style = {}, bool skipBackground = false) {
    applyDeclarations(parseStyleDeclarations(css), style, skipBackground);
    return style;
}

TEST(InlineStyles, AppliesDeclarations) {
    InlineStyle bold;
    bold.bold = true;
    EXPECT_TRUE(applied("font-weight:700").bold);
    EXPECT_FALSE(applied("font-weight:400", bold).bold);
    EXPECT_FALSE(applied("font-weight:500", bold).bold);
    EXPECT_TRUE(applied("font-weight:600.0", bold).bold) << "not an integer: unchanged";
    EXPECT_FALSE(applied("font-weight:normal", bold).bold);
    EXPECT_TRUE(applied("font-weight:BOLDER").bold);

    EXPECT_TRUE(applied("font-style:oblique 10deg").italic);
    const InlineStyle both = applied("text-decoration: underline line-through");
    EXPECT_TRUE(both.underline && both.strike);
    const InlineStyle cleared = applied("text-decoration: none", both);
    EXPECT_FALSE(cleared.underline || cleared.strike);
    EXPECT_TRUE(applied("text-decoration-line: underline").underline);

    EXPECT_TRUE(applied("vertical-align:super").superscripted);
    EXPECT_TRUE(applied("vertical-align:sub").subscripted);
    InlineStyle sup;
    sup.superscripted = true;
    EXPECT_TRUE(applied("vertical-align:baseline", sup).superscripted);

    EXPECT_EQ(applied("color:#f00").color, "#ff0000");
    InlineStyle red;
    red.color = "#ff0000";
    EXPECT_EQ(applied("color:#000", red).color, std::nullopt);
    EXPECT_EQ(applied("color:inherit", red).color, "#ff0000");

    EXPECT_EQ(applied("background-color:yellow").background, "#ffff00");
    EXPECT_EQ(applied("background:yellow").background, "#ffff00");
    EXPECT_EQ(applied("background-color:red;background:yellow").background, "#ff0000");
    EXPECT_EQ(applied("background-color:yellow", {}, true).background, std::nullopt);
}

TEST(InlineStyles, Dimensions) {
    EXPECT_EQ(dimension({}, "width", "1"), 1.0);
    EXPECT_EQ(dimension(parseStyleDeclarations("width:100%"), "width", "1"), 1.0);
    EXPECT_EQ(dimension(parseStyleDeclarations("max-width:2px"), "width", "600"), 2.0);
    EXPECT_EQ(dimension(parseStyleDeclarations("width: 2 px"), "width", ""), 2.0);
    EXPECT_EQ(dimension({}, "height", " 2.0 "), 2.0);
    for (const char* none : {"50%", "auto", "3em", ""})
        EXPECT_EQ(dimension({}, "width", none), std::nullopt);
}

} // namespace
} // namespace corvane::markdown
