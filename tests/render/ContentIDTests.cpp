/*
 * Checks three text helpers: one reduces the spellings of a content ID to one key, one rewrites
 * each regular expression match through a callback, and one rewrites image references to content
 * IDs. The last is compared with two runs of the second, which serves as its reference.
 */
#include "core/render/ContentID.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ContentID, SpellingsOfOneIdShareAKey) {
    for (const char* spelling :
         {"<Image1.PNG>", " cid:image1.png ", "CID:image1%2Epng", "\n< image1.png >\t"})
        EXPECT_EQ(normalizeContentID(spelling), "image1.png") << spelling;
}

TEST(ContentID, MalformedPercentEncodingIsKeptUndecoded) {
    EXPECT_EQ(normalizeContentID("cid:50%off"), "50%off");
    EXPECT_EQ(normalizeContentID("cid:a%FFb"), "a%ffb"); // decodes to invalid UTF-8
    EXPECT_EQ(normalizeContentID("cid:caf%C3%A9@X"), "caf\u00E9@x");
}

TEST(ContentID, ReplacingMatchesHandsEachMatchsGroupsToTheTransform) {
    std::vector<std::vector<std::string>> seen;
    const std::string result = replacingMatches("a1 b c22!", "([a-z])(\\d+)?", [&](const auto& groups) {
        seen.push_back(groups);
        return "<" + groups[1] + groups[2] + ">";
    });
    EXPECT_EQ(result, "<a1> <b> <c22>!");
    ASSERT_EQ(seen.size(), 3u);
    // Group 0 is the whole match. The optional digits took no part in matching b, yet their group
    // is present as an empty string, so the transform can index it.
    EXPECT_EQ(seen[1], (std::vector<std::string>{"b", "b", ""}));
}

TEST(ContentID, ReplacingMatchesKeepsTheTextForABadPatternAndNonAsciiAround) {
    EXPECT_EQ(replacingMatches("é(x", "(", [](const auto&) { return std::string("!"); }), "é(x");
    // The characters around the match take two and four bytes in UTF-8, so a wrong match offset
    // would damage them.
    EXPECT_EQ(replacingMatches("é😀x😀", "(?i)X", [](const auto&) { return std::string("y"); }), "é😀y😀");
}

// The one-pass scan gives what the two regular expressions it replaces gave, on a table of
// ordinary and awkward references, and stays linear on unmatched brackets.
TEST(ContentID, ImageReferencesMatchTheRegularExpressionsTheyReplace) {
    const auto transform = [](const std::vector<std::string>& groups) {
        return "<" + groups[0] + "|" + groups[1] + "|" + groups[2] + ">";
    };
    const auto byRegex = [&](std::string_view text) {
        // The order counts, since the second pattern reads what the first wrote.
        // ![a][cid:b](cid:c) becomes <![a][cid:b]|a|b>(cid:c), in which the second finds no match.
        const std::string referenced =
            replacingMatches(text, "(?i)!?\\[([^\\]]*)\\]\\[cid:([^\\]]+)\\]", transform);
        return replacingMatches(referenced, "(?i)!\\[([^\\]]*)\\]\\(cid:([^\\)]+)\\)", transform);
    };
    const std::vector<std::string> cases{
        "",
        "no references at all",
        "![logo](cid:logo@x) and [pic][CID:pic] and ![a][cid:b]",
        "![](cid:x)",
        "![x](cid:)",
        "[x][cid:]y]",
        "[a][b][cid:c]",
        "![a![b](cid:c)",
        "![a]](cid:c)",
        "![a](cid:b]c)",
        "[a][cid:b)c]",
        "![a](cid:b\nc) [x\n][cId:y\n]",
        "![![![![",
        "[[[[]]]]](cid:x)",
        "!![a](cid:x)!",
        "![a](cid:x)(cid:y)",
        "[a][cid:x][cid:y]",
        "![a](CID:x",
        "[a][cid:x",
        "![a][cid:b](cid:c)",
        "é![ü](cid:ö😀)ß",
        "![a] (cid:x)",
        "![a](cid :x)",
    };
    for (const std::string& text : cases)
        EXPECT_EQ(replacingContentIDImageReferences(text, transform), byRegex(text)) << text;

    std::string hostile;
    for (int index = 0; index < 30'000; ++index)
        hostile += "![";
    hostile += "cid:";
    // No bracket ever closes, so the text must come back unchanged; searching to the end from each
    // opening would take quadratic time.
    EXPECT_EQ(replacingContentIDImageReferences(hostile, transform), hostile);
    std::string brackets;
    for (int index = 0; index < 20'000; ++index)
        brackets += "![a](cid:";
    // The first label closes at once and its ID runs on to the only closing parenthesis, so
    // everything is one match. Dropping the nine characters of ![a](cid: leaves that ID.
    EXPECT_EQ(replacingContentIDImageReferences(brackets + ")", transform),
              "<" + brackets + ")|a|" + brackets.substr(9) + ">");
}

} // namespace
} // namespace corvane
