/*
 * Checks where the marker for quoted history goes in a message text, and how a line is simplified
 * before it is compared with the known patterns. The marking cases form a table that runs through
 * one parameterized test, and each case appears under its own name.
 */
#include "core/render/QuotedHistory.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// One input with its expected result.
struct MarkCase {
    // Becomes the test's name, so it must be unique in the table and hold only letters, digits and
    // underscores.
    const char* name;
    std::string text;
    std::string expected; // empty: the text comes back unchanged
};

class MarkQuotedHistory : public testing::TestWithParam<MarkCase> {};

TEST_P(MarkQuotedHistory, MarksTheFirstLineOfTheHistory) {
    const auto& c = GetParam();
    // An empty expectation stands for the input itself, so the table can't express that a
    // non-empty text should become empty.
    EXPECT_EQ(markQuotedHistory(c.text), c.expected.empty() ? c.text : c.expected);
}

// The blank lines before the history are replaced by this one, not added to it.
const std::string marker = "\n\n<!-- quoted-history -->\n";

// Near misses sit beside the matches. In attributionTooLong the closing "new" keeps "> q" from
// being a final quote run, which would be marked by itself. In fromWithHeaderFiveLinesOn the
// Subject line comes five lines after From, too far to confirm a header block. historyAtFirstLine
// stays unmarked because no new text precedes it.
INSTANTIATE_TEST_SUITE_P(
    Texts, MarkQuotedHistory,
    testing::Values(
        MarkCase{"attribution", "New one\nNew two\n\nOn Monday, Ann wrote:\n> a\n> b\n> c",
                 "New one\nNew two" + marker + "On Monday, Ann wrote:\n> a\n> b\n> c"},
        MarkCase{"interleavedReplyMarksOnlyTheFinalRun", "Hi\nOn Monday, Ann wrote:\n> q1\nmy answer\n> q2",
                 "Hi\nOn Monday, Ann wrote:\n> q1\nmy answer" + marker + "> q2"},
        MarkCase{"attributionWithoutQuote", "Hi\nOn Monday, Ann wrote:\nnot quoted", ""},
        MarkCase{"attributionTooLong", "Hi\nOn " + std::string(201, 'x') + " wrote:\n> q\nnew", ""},
        MarkCase{"attributionLowerCase", "Hi\non Monday, Ann wrote:\n> q\nnew", ""},
        MarkCase{"separatorAnyCase", "Hi\n---ORIGINAL message-----\nold",
                 "Hi" + marker + "---ORIGINAL message-----\nold"},
        MarkCase{"separatorWithoutSpaces", "Hi\n--OriginalMessage--\nold", ""},
        MarkCase{
            "forwardedHeaderBlock",
            "FYI\n---------- Forwarded message ---------\nFrom: Ann\nDate: today\nSubject: Plans\n\nBody",
            "FYI\n---------- Forwarded message ---------" + marker +
                "From: Ann\nDate: today\nSubject: Plans\n\nBody"},
        MarkCase{"fromAfterOrdinaryText", "Hi\nsome text\nFrom: Ann\nSubject: x", ""},
        MarkCase{"fromWithHeaderFiveLinesOn", "Hi\n\nFrom: Ann\n1\n2\n3\n4\nSubject: x", ""},
        MarkCase{"finalQuoteRunWithBlankLines", "Hi\n\n> a\n\n> b\n", "Hi" + marker + "> a\n\n> b\n"},
        MarkCase{"quoteFollowedByNewText", "Hi\n> a\nnew text", ""},
        MarkCase{"boldAttribution", "Hi\n\n**On Monday, Ann wrote:**\n> q",
                 "Hi" + marker + "**On Monday, Ann wrote:**\n> q"},
        MarkCase{"escapedColonAndHardBreak", "Hi\nOn Monday, Ann wrote\\:\\\n> q",
                 "Hi" + marker + "On Monday, Ann wrote\\:\\\n> q"},
        MarkCase{"inlineTagsAroundAttribution", "Hi\n<span style=\"x\">On Monday, Ann wrote:</span>\n> q",
                 "Hi" + marker + "<span style=\"x\">On Monday, Ann wrote:</span>\n> q"},
        MarkCase{"historyAtFirstLine", "From: Ann\nSubject: Plans\n\nbody", ""},
        MarkCase{"emptyLinesAbsorbed", "Hi\n\n\n\nOn Monday, Ann wrote:\n> q",
                 "Hi" + marker + "On Monday, Ann wrote:\n> q"},
        MarkCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An escaped asterisk survives as a literal one while bare emphasis signs vanish; a backslash at
// the line end, a Markdown hard break, is dropped.
TEST(QuotedHistory, NormalisationRemovesEmphasisEscapesAndInlineTags) {
    EXPECT_EQ(normalizedForMatching("plain text"), "plain text");
    EXPECT_EQ(normalizedForMatching("**On <em>Monday</em>, Ann wrote\\:**\\"), "On Monday, Ann wrote:");
    EXPECT_EQ(normalizedForMatching("~~gone~~ \\*kept\\*"), "gone *kept*");
}

} // namespace
} // namespace corvane
