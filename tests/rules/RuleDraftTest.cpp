/*
 * Follows a rule from stored JSON through tokens to the draft tree and back, and checks how time
 * ranges are read and written. Restoring gives tokens current label names, parsing turns them into
 * nested groups or fails, and flattening the tree yields tokens again. Tokens and drafts carry
 * identities that are new each time, so results are mostly compared as text, through displayOf for
 * tokens and DraftNotation for trees. Ranges that can't be read keep their text, which lets a rule
 * pass through the draft unharmed.
 */
#include "core/rules/RuleDraft.h"

#include "core/rules/RuleToken.h"
#include "tests/model/RuleTestTokens.h"
#include "tests/rules/DraftNotation.h"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane {
namespace {

using namespace ruletest;

// "A OR ( B and C ) AND D": words AND/OR in any case and XOR are operators, D is the range
// "last 7 days", any other word a label of account "acc".
std::vector<RuleToken> tokensFrom(const std::string& text) {
    std::vector<RuleToken> tokens;
    // Splits at white space, so brackets need spaces around them: "(A" would become a label.
    // Nothing is checked here, which lets malformed rules reach the parser.
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        std::string upper = word;
        for (auto& c : upper) {
            // The cast is needed because std::toupper is undefined for negative values other than
            // EOF, which a plain char can hold.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // XOR has to become an operator token for the parser to refuse it as an operator; as a
        // label it would only test two labels in a row. The word keeps its own case, so the parser
        // has to deal with "or" and "And".
        if (upper == "AND" || upper == "OR" || upper == "XOR") {
            tokens.emplace_back(RuleToken::Op{word}, word);
        } else if (word == "(") {
            tokens.emplace_back(RuleToken::GroupOpen{}, "(");
        } else if (word == ")") {
            tokens.emplace_back(RuleToken::GroupClose{}, ")");
        } else if (word == "D") {
            tokens.emplace_back(RuleToken::TimeRange{"last 7 days"}, "last 7 days");
        } else {
            tokens.emplace_back(RuleToken::Label{"acc", word, word, std::nullopt}, word);
        }
    }
    return tokens;
}

// Joins what a user would see, not the stored content, so a label shows its current name.
std::string displayOf(const std::vector<RuleToken>& tokens) {
    std::string out;
    for (const auto& token : tokens) {
        out += (out.empty() ? "" : " ") + token.display;
    }
    return out;
}

// Labels are looked up by account and id together, and the first record that fits wins: INBOX of
// "a" becomes "Inbox", not "Shadowed", and INBOX of "b" becomes "Posteingang". Without a record
// the stored name is used, and without a name the id.
TEST(RuleToken, RestoresStoredRulesWithCurrentLabels) {
    MappingRecord record;
    record.ruleJSON = MappingRule::encoded(
        {label("INBOX", "a", "Old inbox"), op("or"), open(), label("INBOX", "b", "Inbox B"), op("AND"),
         range("last 1 day"), close(), op("OR"), label("Label_9", "a"),
         MappingRuleToken{MappingRuleToken::Kind::label, "X", std::nullopt, std::nullopt}});
    const std::vector<LabelRecord> labels{labelRecord("b", "INBOX", "Posteingang", "system", "#ff0000"),
                                          labelRecord("a", "INBOX", "Inbox", "system", "#00ff00"),
                                          labelRecord("a", "INBOX", "Shadowed", "system")};
    const auto tokens = RuleToken::restored(record, labels);
    // Ends the test on a wrong count, since the checks below index up to tokens[9].
    ASSERT_EQ(tokens.size(), 10u);
    EXPECT_EQ(tokens[0].kind, (RuleToken::Kind{RuleToken::Label{"a", "INBOX", "Inbox", "#00ff00"}}));
    EXPECT_EQ(displayOf(tokens), "Inbox or ( Posteingang AND last 1 day ) OR Label_9 X");
    EXPECT_EQ(tokens[1].kind, (RuleToken::Kind{RuleToken::Op{"or"}}));
    EXPECT_EQ(tokens[9].kind, (RuleToken::Kind{RuleToken::Label{"", "X", "X", std::nullopt}}));
    EXPECT_EQ(tokens[0].labelId(), "INBOX");
    EXPECT_EQ(tokens[1].labelId(), std::nullopt);
    EXPECT_EQ(tokens[2].labelId(), std::nullopt);

    // Without labels: the stored name, no colour. The stored form drops colour and display only.
    const auto bare = RuleToken::restored(record, {});
    EXPECT_EQ(displayOf(bare), "Old inbox or ( Inbox B AND last 1 day ) OR Label_9 X");
    EXPECT_EQ(bare[0].saved(), label("INBOX", "a", "Old inbox"));
    MappingRule::Tokens saved;
    for (const auto& token : tokens) {
        saved.push_back(token.saved());
    }
    // Saving writes the name found when restoring, so the stored "Old inbox" is brought up to
    // date.
    EXPECT_EQ(saved[0], label("INBOX", "a", "Inbox"));
    EXPECT_EQ(saved[1], op("or"));
    EXPECT_EQ(saved[2], open());
    // Gaps in the stored token are filled on the way: the missing name becomes the id, and the
    // missing account an empty text.
    EXPECT_EQ(saved[9], (MappingRuleToken{MappingRuleToken::Kind::label, "X", "X", ""}));

    // Identity, not content, makes two tokens equal.
    EXPECT_NE(RuleToken::restored(record, labels), tokens);
    // A copy keeps its identity, so it stays equal even with another display text. Comparing kinds
    // is the way to compare content.
    RuleToken renamed = tokens[0];
    renamed.display = "Renamed";
    EXPECT_EQ(renamed, tokens[0]);
}

TEST(RuleToken, UnreadableRulesAndEmptyLists) {
    MappingRecord record;
    // Readable JSON, but a single object where a rule is a list. Restoring yields no tokens
    // instead of failing.
    record.ruleJSON = "{\"kind\":\"label\"}";
    EXPECT_TRUE(RuleToken::restored(record, {}).empty());
    EXPECT_EQ(RuleToken::encodedRule({}), "[]");
    const RuleToken fromRecord(labelRecord("a", "Label_1", "Receipts", "user", "#123456"));
    EXPECT_EQ(fromRecord.display, "Receipts");
    EXPECT_EQ(fromRecord.kind, (RuleToken::Kind{RuleToken::Label{"a", "Label_1", "Receipts", "#123456"}}));
}

// AND binds tighter than OR, so "A OR B AND C" becomes or[A, and[B, C]]. Brackets around a group
// with its parent's operator are merged away, and a lone operand gets an or root. No tokens at all
// make an empty draft, whereas an empty pair of brackets is an error.
TEST(RuleDraftParse, ParsesTokensIntoGroups) {
    struct Case {
        const char* tokens;
        std::optional<std::string> draft;
    };
    const std::vector<Case> cases{
        {"", "or[]"},
        {"A", "or[A]"},
        {"A AND B", "and[A, B]"},
        {"A or B", "or[A, B]"},
        {"A OR B AND C", "or[A, and[B, C]]"},
        {"A AND B OR C", "or[and[A, B], C]"},
        {"( A OR B ) AND D", "and[or[A, B], @7]"},
        {"A OR ( B OR C )", "or[A, B, C]"},
        {"( A AND B ) And C", "and[A, B, C]"},
        {"( A AND B )", "and[A, B]"},
        {"( ( A ) )", "or[A]"},
        {"A OR", std::nullopt},
        {"A B", std::nullopt},
        {"A XOR B", std::nullopt},
        {"( A", std::nullopt},
        {"A )", std::nullopt},
        {"OR A", std::nullopt},
        {"( )", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto draft = RuleDraft::parse(tokensFrom(c.tokens));
        // A failed parse and a rendered tree go into one optional, so a rule accepted by mistake
        // shows its tree in the failure message.
        EXPECT_EQ(draft ? std::optional(DraftNotation::render(*draft)) : std::nullopt, c.draft) << c.tokens;
    }
    // " AND" with a space is no operator.
    auto spaced = tokensFrom("A B");
    // Put in by hand, because tokensFrom splits at spaces and can't produce it. The parser ignores
    // case in operators but doesn't trim them.
    spaced.insert(spaced.begin() + 1, RuleToken(RuleToken::Op{" AND"}, " AND"));
    EXPECT_FALSE(RuleDraft::parse(spaced));
}

TEST(RuleDraftParse, KeepsLabelFieldsAndReadsTimeRanges) {
    // The display texts "shown" and "x" differ from the content on purpose: the draft must take
    // the label name and the range text from the token's kind.
    const std::vector<RuleToken> tokens{
        RuleToken(RuleToken::Label{"acc", "Label_1", "Work", "#aabbcc"}, "shown"),
        RuleToken(RuleToken::Op{"and"}, "and"), RuleToken(RuleToken::TimeRange{"last 1.5 days"}, "x")};
    const auto draft = RuleDraft::parse(tokens);
    ASSERT_TRUE(draft);
    const auto labels = draft->allLabels();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].name, "Work");
    EXPECT_EQ(labels[0].colorHex, "#aabbcc");
    // std::get throws if the second row isn't a time range, so this checks the row's type as well
    // as its value.
    EXPECT_EQ(std::get<RuleTimeRange>(draft->root.items[1].node),
              (RuleTimeRange{RuleTimeRange::Other{"last 1.5 days"}}));
    // An unknown range survives the round trip unchanged; operators come back in capitals.
    EXPECT_EQ(RuleToken::encodedRule(draft->tokens()),
              MappingRule::encoded({label("Label_1", "acc", "Work"), op("AND"), range("last 1.5 days")}));
}

// Placeholders and empty groups are skipped together with their operator, so or[A, _, B] gives "A
// OR B". A nested group gets brackets only if more than one of its rows is written: and[A, or[B]]
// gives "A AND B".
TEST(RuleDraftFlatten, WritesTokensWithBracketsOnlyForNestedGroups) {
    struct Case {
        const char* draft;
        const char* tokens;
        // Differs from the draft where tokens can't carry the structure. A lone A has no operator,
        // so and[A] comes back as or[A], and the inner or of or[A, or[B, C]] is merged.
        const char* reparsed;
    };
    const std::vector<Case> cases{
        {"or[]", "", "or[]"},
        {"or[A]", "A", "or[A]"},
        {"and[A, or[B, C]]", "A AND ( B OR C )", "and[A, or[B, C]]"},
        {"or[A, _, B]", "A OR B", "or[A, B]"},
        {"or[and[A, B]]", "( A AND B )", "and[A, B]"},
        {"and[A, or[B]]", "A AND B", "and[A, B]"},
        {"or[A, and[]]", "A", "or[A]"},
        {"or[_]", "", "or[]"},
        {"or[A, or[B, C]]", "A OR ( B OR C )", "or[A, B, C]"},
        {"and[A]", "A", "or[A]"},
        {"and[or[A, and[B, @1]], @30]", "( A OR ( B AND last 1 day ) ) AND last 30 days",
         "and[or[A, and[B, @1]], @30]"},
    };
    for (const auto& c : cases) {
        DraftNotation notation;
        const RuleDraft draft = notation.build(c.draft);
        const auto tokens = draft.tokens();
        EXPECT_EQ(displayOf(tokens), c.tokens) << c.draft;
        const auto reparsed = RuleDraft::parse(tokens);
        ASSERT_TRUE(reparsed) << c.draft;
        EXPECT_EQ(DraftNotation::render(*reparsed), c.reparsed) << c.draft;
        // A draft counts as empty exactly when it writes no tokens, so or[_] is empty although it
        // has a row.
        EXPECT_EQ(draft.isEmpty(), tokens.empty()) << c.draft;
    }
    // Every flatten makes new ids, so a round trip never compares equal.
    DraftNotation notation;
    const RuleDraft draft = notation.build("or[A, B]");
    EXPECT_NE(*RuleDraft::parse(draft.tokens()), draft);
}

TEST(RuleDraft, LabelsAndStartingAgain) {
    DraftNotation notation;
    const RuleDraft draft = notation.build("and[or[A, B], A, @3, _]");
    std::vector<std::string> names;
    for (const auto& label : draft.allLabels()) {
        names.push_back(label.name);
    }
    // Labels are collected depth first in row order. Duplicates stay, while the range and the
    // placeholder are passed over.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "A"}));
    // Starting again from the labels drops groups and ranges and joins everything with or.
    const auto again = RuleDraft::fromLabels(draft.allLabels());
    EXPECT_EQ(DraftNotation::render(again), "or[A, B, A]");
    EXPECT_EQ(std::get<RuleDraftLabel>(again.root.items[1].node), draft.allLabels()[1]); // labels keep ids
    EXPECT_TRUE(notation.build("or[_, and[_]]").isEmpty());

    const auto record = labelRecord("acc", "Label_1", "Work", "user", "#010203");
    const auto fromRecord = RuleDraftLabel::from(record);
    EXPECT_EQ(fromRecord.name, "Work");
    EXPECT_EQ(RuleDraftLabel::from(record, "Shown").name, "Shown");
    EXPECT_TRUE(fromRecord.refers(record));
    // The same label id in another account is another label.
    EXPECT_FALSE(fromRecord.refers(labelRecord("other", "Label_1", "Work")));
    EXPECT_EQ(ruleOperatorFromString("and"), RuleOperator::And);
    // Takes the lower-case form only, unlike the parser, which accepts operators in any case.
    EXPECT_EQ(ruleOperatorFromString("AND"), std::nullopt);
    EXPECT_EQ(toggled(RuleOperator::Or), RuleOperator::And);
}

// Keywords are read in any case and extra spaces are ignored, but a tab doesn't separate words. A
// day must be written in full and exist: 2024-02-29 is read, 2023-02-29 is not. "+3" counts as 3,
// while a negative, fractional or overflowing number leaves the whole text as Other, with its own
// spelling.
TEST(RuleTimeRange, ReadsAndWritesTexts) {
    using R = RuleTimeRange;
    struct Case {
        const char* text;
        R range;
        // The normal form, with "day" for exactly 1 and "days" for other counts, 0 included.
        const char* written;
    };
    const std::vector<Case> cases{
        {"Last 7 Days", R{R::LastDays{7}}, "last 7 days"},
        {"last 1 days", R{R::LastDays{1}}, "last 1 day"},
        {"last 0 days", R{R::LastDays{0}}, "last 0 days"},
        {"last +3 days", R{R::LastDays{3}}, "last 3 days"},
        {"  last   3 day ", R{R::LastDays{3}}, "last 3 days"},
        {"last -3 days", R{R::Other{"last -3 days"}}, "last -3 days"},
        {"last 3 weeks", R{R::Other{"last 3 weeks"}}, "last 3 weeks"},
        {"last 3", R{R::Other{"last 3"}}, "last 3"},
        {"last 1.5 days", R{R::Other{"last 1.5 days"}}, "last 1.5 days"},
        {"last three days", R{R::Other{"last three days"}}, "last three days"},
        {"last 99999999999999999999 days", R{R::Other{"last 99999999999999999999 days"}},
         "last 99999999999999999999 days"},
        {"last\t3 days", R{R::Other{"last\t3 days"}}, "last\t3 days"},
        {"AFTER 2024-02-03", R{R::After{"2024-02-03"}}, "after 2024-02-03"},
        {"after  2024-02-03", R{R::After{"2024-02-03"}}, "after 2024-02-03"},
        {"before 2024-02-29", R{R::Before{"2024-02-29"}}, "before 2024-02-29"},
        {"after 2024-2-3", R{R::Other{"after 2024-2-3"}}, "after 2024-2-3"},
        {"after 2024-02-30", R{R::Other{"after 2024-02-30"}}, "after 2024-02-30"},
        {"after 2023-02-29", R{R::Other{"after 2023-02-29"}}, "after 2023-02-29"},
        {"after 2024-02-03 12:00", R{R::Other{"after 2024-02-03 12:00"}}, "after 2024-02-03 12:00"},
        {"Someday", R{R::Other{"Someday"}}, "Someday"},
    };
    for (const auto& c : cases) {
        const auto read = RuleTimeRange::read(c.text, "Europe/Berlin");
        EXPECT_EQ(read, c.range) << c.text;
        EXPECT_EQ(read.value(), c.written) << c.text;
    }
    // A negative count can be built in code and written, but reading that text gives Other, not
    // LastDays.
    EXPECT_EQ(RuleTimeRange{R::LastDays{-2}}.value(), "last -2 days");
}

// Days are turned into the epoch second at which they begin locally. Kolkata is 5 h 30 min ahead
// of UTC, so its day starts 19'800 seconds earlier than the UTC day.
TEST(RuleTimeRange, DaysAreMidnightInTheGivenZone) {
    EXPECT_EQ(RuleTimeRange::date("2024-02-03", "UTC"), 1'706'918'400);
    EXPECT_EQ(RuleTimeRange::date("2024-02-03", "Asia/Kolkata"), 1'706'918'400 - 19'800);
    // The text must be exactly ten characters in full form; a short day or a leading space gives
    // no date.
    EXPECT_EQ(RuleTimeRange::date("2024-02-3", "UTC"), std::nullopt);
    EXPECT_EQ(RuleTimeRange::date(" 2024-02-03", "UTC"), std::nullopt);
    // 4 November 2018 had no midnight in São Paulo; the day began at 01:00 local time.
    EXPECT_EQ(RuleTimeRange::date("2018-11-04", "America/Sao_Paulo"), 1'541'300'400);
    // The clock went from 00:00 at UTC-3 straight to 01:00 at UTC-2, which is 03:00Z. The second
    // before, 23:59:59, still belongs to 3 November.
    EXPECT_EQ(RuleTimeRange::day(1'541'300'400, "America/Sao_Paulo"), "2018-11-04");
    EXPECT_EQ(RuleTimeRange::day(1'541'300'399, "America/Sao_Paulo"), "2018-11-03");
    EXPECT_EQ(RuleTimeRange::day(1'706'918'400 - 1, "UTC"), "2024-02-02");
}

} // namespace
} // namespace corvane
