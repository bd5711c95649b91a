/*
 * Runs tables of CSS colour strings through the colour functions at three levels and compares
 * exact results. At the bottom, colorChannel reads one number or percentage. parseCSSColor builds
 * on a whole colour value and gives either a ParsedColor or nothing, while cssTextColor and
 * cssBackgroundColor answer with a ColorChange: set a colour, clear it, or leave it as it was.
 */
#include "core/render/markdown/CssColor.h"

#include <gtest/gtest.h>

namespace corvane::markdown {
namespace {

struct ColorCase {
    const char* value;
    ColorChange expected;
};

ColorChange set(const char* value) {
    return ColorChange::set(value);
}

TEST(CssColor, TextColorValues) {
    // Dark text clears the colour up to 0x44 (68) per channel, so "#444" clears and "#454545" is
    // set. Zero alpha clears too, while partial alpha is dropped: 50% red gives "#ff0000".
    // Out-of-range channels clamp, so 300 becomes ff and -5 becomes 00.
    const ColorCase cases[] = {
        {"#333", ColorChange::clear()},
        {"#444", ColorChange::clear()},
        {"rgb(68, 10, 0)", ColorChange::clear()},
        {"#454545", set("#454545")},
        {"black", ColorChange::clear()},
        {"Red", set("#ff0000")},
        {"  inherit ", ColorChange::noChange()},
        {"transparent", ColorChange::clear()},
        {"rgba(255, 0, 0, 0)", ColorChange::clear()},
        {"rgba(255, 0, 0, 50%)", set("#ff0000")},
        {"#ABC", set("#aabbcc")},
        {"abc", set("abc")},
        {"ff0000", set("#ff0000")},
        {"rgb(100%, 50%, 0%)", set("#ff7f00")},
        {"rgb(300, -5, 0)", set("#ff0000")},
        {"rgb(12.5, 200, 0)", set("#0dc800")},
        {"rgb(1e999, 0, 0)", set("#ff0000")},
        {"var(--fg)", set("var(--fg)")},
        {";\"'", ColorChange::noChange()},
        {"\"><script>", set("script")},
        {"", ColorChange::noChange()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cssTextColor(c.value), c.expected) << c.value;
}

TEST(CssColor, HighlightValues) {
    // White clears a highlight, but dark colours such as "#123" are kept, unlike in text. A
    // shorthand may mix images and colours.
    const ColorCase cases[] = {
        {"#ffffff", ColorChange::clear()},
        {"white", ColorChange::clear()},
        {"rgb(255,255,255)", ColorChange::clear()},
        {"yellow", set("#ffff00")},
        {"url(x.png) #ff0", set("#ffff00")},
        {"url(x.png)", ColorChange::clear()},
        {"none", ColorChange::clear()},
        {"inherit", ColorChange::noChange()},
        {"linear-gradient(red, blue)", ColorChange::clear()},
        {"#fff url(a.png) rgba(0, 0, 255, 0.5)", set("#0000ff")},
        {"rgb(oops) red", ColorChange::clear()},
        {"#123", set("#112233")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cssBackgroundColor(c.value), c.expected) << c.value;
}

TEST(CssColor, ParsesAlphaForms) {
    // Short hex digits are doubled, alpha included: d becomes 0xdd, or 221 / 255.
    EXPECT_EQ(parseCSSColor("#abcd"), (ParsedColor{0xaa, 0xbb, 0xcc, 0xdd / 255.0}));
    EXPECT_EQ(parseCSSColor("rgb(1 2 3 / 0.5)"), (ParsedColor{1, 2, 3, 0.5}));
    // An unreadable alpha counts as opaque, but a missing channel rejects the value.
    EXPECT_EQ(parseCSSColor("rgb(1, 2, 3, x)"), (ParsedColor{1, 2, 3, 1}));
    EXPECT_EQ(parseCSSColor("abc"), std::nullopt);
    EXPECT_EQ(parseCSSColor("#abcde"), std::nullopt);
    EXPECT_EQ(parseCSSColor("rgb(1, 2)"), std::nullopt);
    EXPECT_EQ(parseCSSColor("rgb)1, 2, 3("), std::nullopt);
}

TEST(CssColor, ChannelRounding) {
    // Plain numbers round (12.5 to 13), while percentages truncate: 50% of 255 is 127.5 and gives
    // 127.
    EXPECT_EQ(colorChannel("12.5"), 13);
    EXPECT_EQ(colorChannel("50%"), 127);
    EXPECT_EQ(colorChannel("1 px"), std::nullopt);
    EXPECT_EQ(colorChannel("10px"), std::nullopt);
    EXPECT_EQ(hexColor(1, 171, 255), "#01abff");
}

} // namespace
} // namespace corvane::markdown
