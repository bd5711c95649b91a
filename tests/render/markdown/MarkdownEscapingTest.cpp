#include "core/render/markdown/MarkdownEscaping.h"

#include <gtest/gtest.h>

namespace corvane::markdown {
namespace {

TEST(MarkdownEscaping, EscapesTextCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"2*3", "2\\*3"},
        {"[a] `b`", "\\[a\\] \\`b\\`"},
        {"snake_case", "snake_case"},
        {"_lead", "\\_lead"},
        {"trail_", "trail\\_"},
        {"a ~ b", "a ~ b"},
        {"a~b", "a\\~b"},
        {"AT&amp;T", "AT\\&amp;T"},
        {"AT&T", "AT&T"},
        {"& more", "& more"},
        {"&#123;", "\\&#123;"},
        {"a<br>b", "a&lt;br>b"},
        {"<!-- x", "&lt;!-- x"},
        {"1 < 2", "1 < 2"},
        {"see <https://example.com/x>", "see <https://example.com/x>"},
        {"<https://example.com/a_*b>", "<https://example.com/a_*b>"},
        {"<!--a@b.co>", "&lt;!--a@b.co>"},
        {"see https://example.com now", "see https\\://example.com now"},
        {"www.example.com and (www.x.org", "www\\.example.com and (www\\.x.org"},
        {"awww.x, a://b, 1://c", "awww.x, a\\://b, 1://c"},
        {"mail <me@example.com>", "mail <me@example.com>"},
        {"<javascript:alert(1)> <Data:x> <vbscript:x>",
         "&lt;javascript:alert(1)> &lt;Data:x> &lt;vbscript:x>"},
        {"<a href=x>", "&lt;a href=x>"},
        {"https://x.org\\<b>", "https\\://x.org\\\\&lt;b>"},
        {"a\\*b", "a\\\\\\*b"},
        {"a\\b", "a\\b"},
        {"end\\", "end\\\\"},
        {"#tag + 1 - 2 = (x) > y!", "#tag + 1 - 2 = (x) > y!"},
        {"ends with <", "ends with &lt;"},
        {"caf\xC3\xA9_bar", "caf\xC3\xA9_bar"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(escapeText(text, false), expected) << text;
    EXPECT_EQ(escapeText("a|b", false), "a|b");
    EXPECT_EQ(escapeText("a|b", true), "a\\|b");
    EXPECT_EQ(escapeText("x <", false, true), "x <");
}

TEST(MarkdownEscaping, EscapesLineStarts) {
    const std::pair<const char*, const char*> cases[] = {
        {"# title", "\\# title"},
        {"######", "\\######"},
        {"####### seven", "####### seven"},
        {"#tag", "#tag"},
        {"> quote", "\\> quote"},
        {"- item", "\\- item"},
        {"-", "\\-"},
        {"-x", "-x"},
        {"--- -", "\\--- -"},
        {"+ item", "\\+ item"},
        {"+x", "+x"},
        {"===", "\\==="},
        {"= =", "\\= ="},
        {"=x", "=x"},
        {"1. one", "1\\. one"},
        {"3) three", "3\\) three"},
        {"2024.", "2024\\."},
        {"1234567890. big", "1234567890. big"},
        {"1.5 litres", "1.5 litres"},
        {"", ""},
        {"plain", "plain"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(escapeLineStart(line), expected) << line;
}

TEST(MarkdownEscaping, LinkDestinations) {
    EXPECT_EQ(linkDestination("https://example.com/a?b=c"), "https://example.com/a?b=c");
    EXPECT_EQ(linkDestination("https://example.com/a b"), "https://example.com/a%20b");
    EXPECT_EQ(linkDestination("x(1)"), "x\\(1\\)");
    EXPECT_EQ(linkDestination("a<b>c d"), "a%3Cb%3Ec%20d");
    EXPECT_EQ(linkDestination("https://ex\r\nample.com/\tx"), "https://example.com/x");
    // No backslash may escape the closing parenthesis.
    EXPECT_EQ(linkDestination("x y=\\"), "x%20y=\\\\");
    EXPECT_EQ(linkDestination("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(MarkdownEscaping, AddressPatterns) {
    EXPECT_TRUE(isEmailAddress("first.last+tag@mail.example.co"));
    EXPECT_FALSE(isEmailAddress("@example.com"));
    EXPECT_FALSE(isEmailAddress("a@-example.com"));
    EXPECT_FALSE(isEmailAddress("a@example..com"));
    EXPECT_FALSE(isEmailAddress("a@example.com."));
    EXPECT_TRUE(isAbsoluteURI("https://example.com/x", false));
    EXPECT_TRUE(isAbsoluteURI("ab:", false));
    EXPECT_FALSE(isAbsoluteURI("a:b", false));
    EXPECT_FALSE(isAbsoluteURI("1http://x", false));
    EXPECT_FALSE(isAbsoluteURI("http://x y", false));
    EXPECT_FALSE(isAbsoluteURI("http://x\x01", false));
    EXPECT_TRUE(isAbsoluteURI("http://x\x01", true));
}

TEST(MarkdownEscaping, LongestRunAndTrailingSpaces) {
    EXPECT_EQ(longestRun('`', "a ``` b `` c"), 3u);
    EXPECT_EQ(longestRun('`', "none"), 0u);
    EXPECT_EQ(trimmingTrailingSpaces(">   "), ">");
    EXPECT_EQ(trimmingTrailingSpaces("   "), "");
}

} // namespace
} // namespace corvane::markdown
