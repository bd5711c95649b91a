#include "core/text/FilenameSanitizer.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace corvane {
namespace {

struct SanitizeCase {
    std::string input;
    std::string expected;
};

class SanitizeTable : public testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTable, GivesTheExpectedComponent) {
    EXPECT_EQ(FilenameSanitizer::sanitize(GetParam().input, "fallback"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SanitizeTable,
    testing::Values(
        SanitizeCase{"Re: Meeting / Plan", "Re-Meeting-Plan"}, SanitizeCase{"one\ttwo", "one-two"},
        SanitizeCase{"one\r\ntwo", "one-two"}, SanitizeCase{"one \u2028 two", "one-two"},
        SanitizeCase{"a\u00A0\u00A0 b", "a b"},        // no-break spaces are white space
        SanitizeCase{"zero\u200Bwidth", "zero-width"}, // Cf is a control character
        SanitizeCase{"  - Report -  ", "Report"}, SanitizeCase{"archive.tar.gz", "archive.tar.gz"},
        SanitizeCase{"Cafe\u0301", "Caf\u00E9"}, // decomposed accent composes
        SanitizeCase{"a---b - - c", "a-b-c"}, SanitizeCase{"", "fallback"}, SanitizeCase{" - - ", "fallback"},
        SanitizeCase{".", "fallback"}, SanitizeCase{"..", "fallback"}, SanitizeCase{"/:/", "fallback"},
        SanitizeCase{"bad\xFFutf8", "bad\uFFFDutf8"}, SanitizeCase{std::string("nul\0byte", 8), "nul-byte"},
        SanitizeCase{"18c2F0a9_x", "18c2F0a9_x"}, // a plain id stays as it is
        SanitizeCase{std::string(300, 'a'), std::string(255, 'a')}));

// The rules written out with regular expressions, for ASCII names short enough not to be cut.
std::string sanitizedByRules(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == ':') {
            c = '-';
        }
    }
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    text = std::regex_replace(text, std::regex("\\s*-\\s*"), "-");
    text = std::regex_replace(text, std::regex("-+"), "-");
    const auto first = text.find_first_not_of("- ");
    text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of("- ") - first + 1);
    return text.find_first_not_of('.') == std::string::npos ? "fallback" : text;
}

TEST(FilenameSanitizer, AsciiNamesFollowTheRules) {
    // Mostly the characters the rules treat specially, so runs and ends of every kind occur.
    const std::string alphabet = "  --..//::\t\n\r\x01\x7f"
                                 "ab.Z9_";
    std::mt19937 random(17);
    for (int round = 0; round < 5000; ++round) {
        std::string name(random() % 24, ' ');
        for (char& c : name) {
            c = alphabet[random() % alphabet.size()];
        }
        EXPECT_EQ(FilenameSanitizer::sanitize(name, "fallback"), sanitizedByRules(name)) << name;
    }
}

TEST(FilenameSanitizer, FallbackIsReturnedUnsanitised) {
    EXPECT_EQ(FilenameSanitizer::sanitize("///", "a/b: c"), "a/b: c");
}

TEST(FilenameSanitizer, LongNameIsCutOnACharacterBoundaryKeepingItsExtension) {
    std::string stem;
    for (int i = 0; i < 200; ++i)
        stem += "\u00E9"; // two bytes each
    const std::string name = FilenameSanitizer::sanitize("x" + stem + ".pdf", "f");
    EXPECT_LE(name.size(), FilenameSanitizer::maximumComponentBytes);
    EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
    EXPECT_EQ(name.substr(0, 3), "x\u00E9");
    EXPECT_EQ(name.size(), 1 + 2 * 125 + 4); // 255 would split an é
}

TEST(FilenameSanitizer, LongNameWithoutExtensionIsCutAndTrimmed) {
    const std::string text = std::string(254, 'a') + " bbbb";
    EXPECT_EQ(FilenameSanitizer::sanitize(text, "f"), std::string(254, 'a'));
}

TEST(FilenameSanitizer, CutNeverSplitsAGraphemeCluster) {
    std::string flags;
    for (int i = 0; i < 40; ++i)
        flags += "\U0001F1E9\U0001F1EA"; // 8 bytes per flag
    const std::string name = FilenameSanitizer::sanitize(flags, "f");
    EXPECT_EQ(name.size(), 31u * 8u);
}

} // namespace
} // namespace corvane
