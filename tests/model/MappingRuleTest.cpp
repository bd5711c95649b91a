#include "core/model/MappingRule.h"

#include "core/model/CompiledRule.h"
#include "tests/model/RuleTestTokens.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Kind = MappingRuleToken::Kind;
using Tokens = MappingRule::Tokens;
using std::chrono::seconds;
using std::chrono::system_clock;
using namespace ruletest;

const system_clock::time_point kNow{seconds{1'709'251'200}}; // 2024-03-01T00:00:00Z

TEST(MappingRuleDecoding, ReadsStoredTextLeniently) {
    const auto tokens =
        MappingRule::tokens(R"([{"value":"INBOX","kind":"label","accountId":"a","labelName":null,"extra":1},)"
                            R"({"kind":"op","value":"or","labelName":null,"accountId":null},)"
                            R"({"kind":"timeRange","value":"last 1 day"}])");
    const Tokens expected{MappingRuleToken{Kind::label, "INBOX", std::nullopt, "a"}, op("or"),
                          range("last 1 day")};
    EXPECT_EQ(tokens, expected);
}

TEST(MappingRuleDecoding, AnythingMalformedIsTheEmptyRule) {
    for (const char* text : {
             "",
             "not json",
             "[]",
             "{}",
             "[1]",
             R"([{"kind":"Label","value":"INBOX"}])",
             R"([{"kind":"label"}])",
             R"([{"kind":"label","value":3}])",
             R"([{"kind":"label","value":"A","accountId":7}])",
             R"([{"kind":"label","value":"A","accountId":"a"},{"kind":"bogus","value":""}])",
             "[{\"kind\":\"label\",\"value\":\"\xff\"}]",
         }) {
        EXPECT_TRUE(MappingRule::tokens(text).empty()) << text;
        EXPECT_TRUE(MappingRule::tokens(text).empty()) << "cached: " << text;
    }
}

TEST(MappingRuleEncoding, WritesCompactOrderedKeysAndRoundTrips) {
    const Tokens tokens{MappingRuleToken{Kind::label, "Label_7", "Reçus / 2024", "acc-a"},
                        op("AND"),
                        open(),
                        label("INBOX"),
                        close(),
                        range("last 1 day")};
    const std::string text = MappingRule::encoded(tokens);
    EXPECT_EQ(text,
              R"([{"kind":"label","value":"Label_7","labelName":"Reçus / 2024","accountId":"acc-a"},)"
              R"({"kind":"op","value":"AND"},{"kind":"groupOpen","value":""},)"
              R"({"kind":"label","value":"INBOX","accountId":"acc-a"},{"kind":"groupClose","value":""},)"
              R"({"kind":"timeRange","value":"last 1 day"}])");
    EXPECT_EQ(MappingRule::tokens(text), tokens);
    EXPECT_EQ(MappingRule::encoded({}), "[]");
    // Text that JSON cannot carry fails the encoding as a whole.
    EXPECT_EQ(MappingRule::encoded({label("\xff")}), "[]");
}

struct MatchCase {
    const char* name;
    Tokens tokens;
    std::unordered_set<std::string> labels;
    bool expected;
};

TEST(MappingRuleMatching, EvaluatesTheGrammar) {
    const std::vector<MatchCase> cases{
        {"single label", {label("A")}, {"A"}, true},
        {"label missing", {label("A")}, {"B"}, false},
        {"empty rule", {}, {"A"}, false},
        {"op case ignored", {label("A"), op("Or"), label("B")}, {"B"}, true},
        {"lower-case and", {label("A"), op("and"), label("B")}, {"A"}, false},
        {"and binds tighter (A)", {label("A"), op("OR"), label("B"), op("AND"), label("C")}, {"A"}, true},
        {"and binds tighter (B only)",
         {label("A"), op("OR"), label("B"), op("AND"), label("C")},
         {"B"},
         false},
        {"group",
         {open(), label("A"), op("OR"), label("B"), close(), op("AND"), label("C")},
         {"B", "C"},
         true},
        {"adjacent conditions", {label("A"), label("B")}, {"A", "B"}, false},
        {"unknown op", {label("A"), op("XOR"), label("B")}, {"A", "B"}, false},
        {"unclosed group alone", {open(), label("A")}, {"A"}, false},
        {"or with unclosed group", {label("A"), op("OR"), open(), label("B")}, {"A"}, true},
        {"open group before more tokens",
         {open(), label("A"), op("AND"), close(), label("B")},
         {"A", "B"},
         false},
        {"trailing or", {label("A"), op("OR")}, {"A"}, true},
        {"trailing or and close", {label("A"), op("OR"), close()}, {"A"}, true},
        {"trailing and", {label("A"), op("AND")}, {"A"}, false},
        {"other account", {label("A", "acc-b")}, {"A"}, false},
        {"no account", {MappingRuleToken{Kind::label, "A", "A", std::nullopt}}, {"A"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MappingRule::matches(c.tokens, "acc-a", c.labels, 1'709'000'000, kNow, "UTC"), c.expected)
            << c.name;
        EXPECT_EQ(MappingRule::matches(MappingRule::encoded(c.tokens), "acc-a", c.labels, 1'709'000'000, kNow,
                                       "UTC"),
                  c.expected)
            << c.name << " (stored text)";
    }
}

TEST(MappingRuleMatching, TimeRanges) {
    const std::int64_t now = 1'709'251'200;
    struct Case {
        const char* range;
        std::optional<std::int64_t> date;
        bool expected;
    };
    const std::vector<Case> cases{
        {"last 1 day", now - 86'400, true},
        {"last 1 day", now - 86'401, false},
        {"LAST 2.5 Days", now - 216'000, true},
        {"last 2.5 days", now - 216'001, false},
        {"last 3 fortnights", now - 3 * 86'400, true}, // the unit word is not read
        {"last  3   days", now - 3 * 86'400, true},
        {"last 3", now, false},
        {"last three days", now, false},
        {"last 1e300 days", 0, true}, // a huge count is all mail
        {"last 1 day", std::nullopt, false},
        {"sometime", now, false},
        {"after 2024-03-01", 1'709'247'600, true},  // 00:00:00 on 1 March in Berlin
        {"after 2024-03-01", 1'709'247'599, false}, // 23:59:59 on 29 February
        {"before 2024-03-01", 1'709'247'600, false},
        {"before 2024-03-01", 1'709'247'599, true},
        {"AFTER 2024-03-01", 1'709'247'600, true},
        {"after 2024-02-30", 1'709'247'600, false},
        {"after 2024-03-01 12:00", 1'709'247'600, false},
        {"after ", 1'709'247'600, false},
        {"before 2024-03-01", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MappingRule::matches({range(c.range)}, "acc-a", {}, c.date, kNow, "Europe/Berlin"),
                  c.expected)
            << c.range << " at " << (c.date ? std::to_string(*c.date) : "no date");
    }
    // A rule of labels alone still matches a message without a date.
    EXPECT_TRUE(MappingRule::matches({label("A")}, "acc-a", {"A"}, std::nullopt, kNow, "UTC"));
}

// A selection judges every message with one compiled rule: its dates are read once, never its
// moment of judging.
TEST(MappingRuleMatching, ACompiledRuleJudgesEachMessageAtItsOwnNow) {
    const std::int64_t now = 1'709'251'200;
    const CompiledRule rule(
        {label("A"), op("and"), open(), range("last 1 day"), op("OR"), range("before 2000-01-01"), close()},
        "UTC");
    EXPECT_TRUE(rule.hasTimeRange());
    EXPECT_TRUE(rule.dependsOnNow());
    EXPECT_FALSE(CompiledRule({label("A"), op("AND"), range("after 2024-01-01")}).dependsOnNow());
    EXPECT_TRUE(rule.matches("acc-a", {"A"}, now - 86'400, kNow));
    EXPECT_FALSE(rule.matches("acc-a", {"A"}, now - 86'400, kNow + seconds(1)));
    EXPECT_TRUE(rule.matches("acc-a", {"A"}, 946'684'799, kNow));
    EXPECT_FALSE(rule.matches("acc-b", {"A"}, now, kNow));
    EXPECT_FALSE(CompiledRule({label("A")}).hasTimeRange());
}

TEST(MappingRuleMatching, DayStartFollowsTheZoneIncludingSkippedMidnight) {
    // São Paulo skipped 00:00–01:00 on 4 November 2018: that day began at 01:00 local (03:00Z).
    const std::int64_t dayStart = 1'541'300'400;
    EXPECT_TRUE(
        MappingRule::matches({range("after 2018-11-04")}, "a", {}, dayStart, kNow, "America/Sao_Paulo"));
    EXPECT_FALSE(
        MappingRule::matches({range("after 2018-11-04")}, "a", {}, dayStart - 1, kNow, "America/Sao_Paulo"));
    // The same day in UTC starts three hours earlier.
    EXPECT_TRUE(MappingRule::matches({range("after 2018-11-04")}, "a", {}, dayStart - 3 * 3600, kNow, "UTC"));
    EXPECT_FALSE(
        MappingRule::matches({range("after 2018-11-04")}, "a", {}, dayStart - 3 * 3600 - 1, kNow, "UTC"));
}

TEST(MappingRuleMatching, DeeplyNestedStoredRulesAreRejectedNotOverflowed) {
    auto nested = [](int depth) {
        Tokens tokens(depth, open());
        tokens.push_back(label("A"));
        tokens.insert(tokens.end(), depth, close());
        return tokens;
    };
    EXPECT_TRUE(MappingRule::matches(nested(200), "acc-a", {"A"}, 0, kNow, "UTC"));
    const Tokens deep = nested(100'000);
    EXPECT_FALSE(MappingRule::matches(deep, "acc-a", {"A"}, 0, kNow, "UTC"));
    EXPECT_EQ(MappingRule::gmailQuery(deep, "acc-a", {}, kNow, "UTC"), std::nullopt);
    EXPECT_EQ(MappingRule::removingAccount("acc-b", deep), deep);
}

struct RemovalCase {
    const char* name;
    Tokens before;
    std::optional<Tokens> after;
};

TEST(MappingRuleRemovingAccount, RemovesTheAccountsConditions) {
    const auto A = label("A", "keep");
    const auto C = label("C", "keep");
    const auto L = label("L", "gone");
    const auto orphan = MappingRuleToken{Kind::label, "X", std::nullopt, std::nullopt};
    const std::vector<RemovalCase> cases{
        {"A and L", {A, op("AND"), L}, std::nullopt},
        {"A or L", {A, op("or"), L}, Tokens{A}},
        {"(A or L) and C", {open(), A, op("OR"), L, close(), op("AND"), C}, Tokens{A, op("AND"), C}},
        {"A or (C and L)", {A, op("OR"), open(), C, op("AND"), L, close()}, Tokens{A}},
        {"time ranges only",
         {open(), range("last 1 day"), op("or"), range("x"), close()},
         Tokens{range("last 1 day"), op("OR"), range("x")}},
        {"(A and C) or L written back",
         {open(), A, op("and"), C, close(), op("OR"), L},
         Tokens{A, op("AND"), C}},
        {"or inside and keeps brackets",
         {A, op("AND"), open(), C, op("OR"), range("r"), op("OR"), L, close()},
         Tokens{A, op("AND"), open(), C, op("OR"), range("r"), close()}},
        {"(A and C) or range flattens",
         {open(), A, op("AND"), C, close(), op("OR"), range("r")},
         Tokens{A, op("AND"), C, op("OR"), range("r")}},
        {"only the account", {L}, std::nullopt},
        {"unparsable with another account", {A, L}, Tokens{A, L}},
        {"unparsable with orphan label", {L, orphan}, Tokens{L, orphan}},
        {"unparsable, only the account", {L, op("OR")}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MappingRule::removingAccount("gone", c.before), c.after) << c.name;
    }
}

TEST(MappingRuleLists, AccountAndLabelIdsInFirstAppearanceOrder) {
    const Tokens tokens{label("L1", "b"),
                        op("OR"),
                        label("L2", "a"),
                        op("OR"),
                        label("L1", "b"),
                        op("OR"),
                        MappingRuleToken{Kind::label, "L3", std::nullopt, std::nullopt},
                        op("OR"),
                        label("L0", "b"),
                        label("L0", "b")}; // unparsable on purpose
    EXPECT_EQ(MappingRule::accountIds(tokens), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(MappingRule::labelIds(tokens, "b"), (std::vector<std::string>{"L1", "L0"}));
    EXPECT_TRUE(MappingRule::labelIds(tokens, "zzz").empty());
}

TEST(MappingIdentity, StableIdsAndProviderItemIds) {
    // SHA-256 of "acc" NUL "INBOX", first 16 bytes.
    const std::string id = MappingIdentity::stableId("acc", "INBOX");
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id, MappingIdentity::stableId("acc", "INBOX"));
    EXPECT_NE(id, MappingIdentity::stableId("INBOX", "acc"));
    // The NUL keeps "ab"+"c" apart from "a"+"bc".
    EXPECT_NE(MappingIdentity::stableId("ab", "c"), MappingIdentity::stableId("a", "bc"));
    EXPECT_EQ(MappingIdentity::stableId("", ""), "6e340b9cffb37a989ca544e6bb780a2c");
    EXPECT_EQ(MappingIdentity::legacyProviderItemId("abc"), "mapping:abc");
}

} // namespace
} // namespace corvane
