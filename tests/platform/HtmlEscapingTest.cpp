/*
 * Checks HTML escaping, both with the default set of characters and with options for quotes and
 * no-break spaces.
 */
#include "core/platform/HtmlEscaping.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(HtmlEscaping, EscapesTheFourCharacters) {
    EXPECT_EQ(escapeHTML("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;'");
    // C2 A0 is the no-break space in UTF-8 and FF is never valid there; both pass through
    // unchanged by default.
    EXPECT_EQ(escapeHTML("\xC2\xA0\xFF"), "\xC2\xA0\xFF");
}

// The serialiser's forms: the quote only in attribute values, the no-break space everywhere.
TEST(HtmlEscaping, SerialisationEscapesTheNoBreakSpaceAndQuotesOnlyInAttributes) {
    struct Case {
        HtmlEscapes escapes;
        std::string expected;
    };
    const Case cases[] = {
        {{.doubleQuote = false, .noBreakSpace = true}, "a&nbsp;\"&lt;&gt;&amp;\xC2"},
        {{.doubleQuote = true, .noBreakSpace = true}, "a&nbsp;&quot;&lt;&gt;&amp;\xC2"},
    };
    for (const auto& c : cases) {
        std::string out = "a";
        // The last C2 has no A0 after it, so it must be copied as it is.
        appendEscapedHTML(out, "\xC2\xA0\"<>&\xC2", c.escapes);
        EXPECT_EQ(out, c.expected);
    }
}

} // namespace
} // namespace corvane
