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
    EXPECT_EQ(seen[1], (std::vector<std::string>{"b", "b", ""}));
}

TEST(ContentID, ReplacingMatchesKeepsTheTextForABadPatternAndNonAsciiAround) {
    EXPECT_EQ(replacingMatches("é(x", "(", [](const auto&) { return std::string("!"); }), "é(x");
    EXPECT_EQ(replacingMatches("é😀x😀", "(?i)X", [](const auto&) { return std::string("y"); }), "é😀y😀");
}

} // namespace
} // namespace corvane
