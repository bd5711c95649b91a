/*
 * Checks UTF-8 decoding, encoding, counting and validation on well-formed text, then how broken
 * sequences turn into U+FFFD.
 */
#include "core/platform/Utf8.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Utf8, RoundTripsAndCountsScalars) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a é € 😀
    // The text holds sequences of one, two, three and four bytes, ten bytes in all, which count as
    // four scalars.
    EXPECT_EQ(utf8::length(text), 4u);
    EXPECT_EQ(utf8::decode(text), (std::u32string{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
    EXPECT_EQ(utf8::encode(utf8::decode(text)), text);
    EXPECT_TRUE(utf8::isValid(text));
}

TEST(Utf8, ReplacesEachInvalidSequence) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},                                 // truncated at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                         // a real U+FFFD stays valid
    };
    for (const auto& c : cases) {
        // The number of replacements matters: a cut-off C3 gives one, while each byte of C0 AF and
        // ED A0 80 is replaced separately, giving two and three.
        EXPECT_EQ(utf8::sanitized(c.input), c.expected);
    }
    EXPECT_FALSE(utf8::isValid("\xC3"));
    EXPECT_TRUE(utf8::isValid("\xEF\xBF\xBD"));
}

} // namespace
} // namespace corvane
