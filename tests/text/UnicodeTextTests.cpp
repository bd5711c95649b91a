#include "core/text/UnicodeText.h"

#include <gtest/gtest.h>

namespace corvane::unicode {
namespace {

TEST(UnicodeText, CharacterSets) {
    for (const char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'})
        EXPECT_TRUE(isNewline(c)) << static_cast<int>(c);
    EXPECT_FALSE(isNewline(U'\t'));
    for (const char32_t c : {U'\0', U'\x1F', U'\x7F', U'\u0085', U'\u200B', U'\u200E', U'\uFEFF'})
        EXPECT_TRUE(isControl(c)) << static_cast<int>(c);
    EXPECT_FALSE(isControl(U'a'));
    for (const char32_t c : {U' ', U'\t', U'\u00A0', U'\u2003', U'\u3000'})
        EXPECT_TRUE(isWhitespace(c)) << static_cast<int>(c);
    EXPECT_FALSE(isWhitespace(U'\n'));
    EXPECT_TRUE(isWhitespaceOrNewline(U'\n'));
}

TEST(UnicodeText, NormalisesTrimsAndLowerCases) {
    EXPECT_EQ(nfc("e\u0301 A\u030A"), "\u00E9 \u00C5");
    EXPECT_EQ(trimWhitespaceAndNewlines("\u3000\r\n a b \u2029\t"), "a b");
    EXPECT_EQ(trim("\xFF x \xFE", isWhitespace), "\uFFFD x \uFFFD"); // invalid bytes become U+FFFD
    EXPECT_EQ(trim("   ", isWhitespace), "");
    EXPECT_EQ(lowercased("\u00C9COLE Stra\u00DFE"), "\u00E9cole stra\u00DFe");
    EXPECT_EQ(lowercased("Ann ARCHER <ann@Example.com> 42"), "ann archer <ann@example.com> 42");
}

// Header values and HTML attributes are trimmed in place: invalid bytes stay as they were.
TEST(UnicodeText, TrimmedViewKeepsInvalidBytesAndStopsAtThem) {
    const std::string_view invalid = "\t\u00A0\xFF x \xC3\u3000 ";
    EXPECT_EQ(trimmedView(invalid, isWhitespace), "\xFF x \xC3");
    EXPECT_EQ(trimmedView("\u2009\u202F\u205F", isWhitespace), "");
    EXPECT_EQ(trimmedView("\u00A0a\u00A0", isWhitespaceOrNewline), "a");
    const std::string_view text = " b ";
    EXPECT_EQ(trimmedView(text, isWhitespace).data(), text.data() + 1) << "a view, not a copy";
}

TEST(UnicodeText, PrefixKeepsWholeGraphemeClusters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one cluster, 18 bytes
    EXPECT_EQ(prefixWithinBytes("ab" + family + "c", 19), "ab");
    EXPECT_EQ(prefixWithinBytes("ab" + family + "c", 20), "ab" + family);
    EXPECT_EQ(prefixWithinBytes("e\u0301x", 2), "");
    EXPECT_EQ(prefixWithinBytes("short", 100), "short");
}

TEST(UnicodeText, ALongNameKeepsItsStartAndEndAroundAnEllipsis) {
    EXPECT_EQ(shortenedName("Receipts", 10), "Receipts");
    EXPECT_EQ(shortenedName("Receipts 2026", 10), "Receip\u2026026");
    EXPECT_EQ(shortenedName(std::string(1000, 'R'), 48),
              std::string(32, 'R') + "\u2026" + std::string(15, 'R'));
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character
    EXPECT_EQ(shortenedName("abcdefgh" + family + "z", 7), "abcd\u2026" + family + "z");
}

TEST(UnicodeText, PercentEncodingOfPaths) {
    EXPECT_EQ(percentEncodedPath("attachments/t 1/r\u00E9sum\u00E9 (2).pdf"),
              "attachments/t%201/r%C3%A9sum%C3%A9%20(2).pdf");
    EXPECT_EQ(percentEncodedPath("a?b#c%d"), "a%3Fb%23c%25d");
    EXPECT_EQ(percentDecoded("a%20b%C3%A9"), "a b\u00E9");
    EXPECT_EQ(percentDecoded("50%"), std::nullopt);
    EXPECT_EQ(percentDecoded("%zz"), std::nullopt);
    EXPECT_EQ(percentDecoded("%C3"), std::nullopt);
}

TEST(UnicodeText, RegularExpressionsUseICUSyntax) {
    const Regex lookBehind("(?<!\\\\)\\*+");
    EXPECT_EQ(lookBehind.replaceAll("**a** \\*b", ""), "a \\*b");
    EXPECT_TRUE(Regex("^\\p{Lu}\\s+\\d$").matches("\u00C9\u00A0 7"));
    EXPECT_TRUE(Regex("wrote:$", Regex::Options::caseInsensitive).search("Ann WROTE:"));
    EXPECT_FALSE(Regex("^x").search("ax"));
    EXPECT_THROW(Regex("("), std::invalid_argument);
}

} // namespace
} // namespace corvane::unicode
