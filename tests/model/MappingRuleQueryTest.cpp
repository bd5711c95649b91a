#include "core/model/MappingRule.h"
#include "tests/model/RuleTestTokens.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane {
namespace {

using namespace ruletest;
using Tokens = MappingRule::Tokens;

const std::chrono::system_clock::time_point kNow{std::chrono::seconds{1'709'251'200}};

const std::vector<LabelRecord> kLabels{
    labelRecord("acc-a", "INBOX", "Posteingang", "system"),
    labelRecord("acc-a", "L", "Work"),
    labelRecord("acc-a", "M", "Receipts 2024"),
    labelRecord("acc-a", "L", "Shadowed duplicate"),
    labelRecord("acc-b", "N", "Family"),
};

struct QueryCase {
    const char* name;
    Tokens tokens;
    std::optional<std::string> forA;
    std::optional<std::string> forB;
};

TEST(MappingRuleQuery, TranslatesRulesPerAccount) {
    const auto N = label("N", "acc-b");
    const std::vector<QueryCase> cases{
        {"inbox and last day",
         {label("INBOX"), op("AND"), range("last 1 day")},
         "in:inbox newer_than:1d",
         std::nullopt},
        {"or-group inside and",
         {label("INBOX"), op("AND"), open(), label("L"), op("OR"), label("M"), close()},
         "in:inbox (label:work OR label:receipts-2024)",
         std::nullopt},
        {"and-group inside or",
         {label("L"), op("OR"), open(), label("M"), op("AND"), range("last 2 days"), close()},
         "label:work OR (label:receipts-2024 newer_than:2d)",
         std::nullopt},
        {"nested or merges",
         {open(), label("L"), op("OR"), label("M"), close(), op("OR"), label("INBOX")},
         "label:work OR label:receipts-2024 OR in:inbox",
         std::nullopt},
        {"two accounts, or", {label("L"), op("OR"), N}, "label:work", "label:family"},
        {"two accounts, and", {label("L"), op("AND"), N}, std::nullopt, std::nullopt},
        {"unknown label uses the stored name",
         {label("Label_9", "acc-a", "Old Name")},
         "label:old-name",
         std::nullopt},
        {"unknown label without a name", {label("Label_9")}, std::nullopt, std::nullopt},
        {"system id ignores names", {label("STARRED", "acc-a", "Favourites")}, "is:starred", std::nullopt},
        {"label without an account",
         {MappingRuleToken{MappingRuleToken::Kind::label, "L", "Work", std::nullopt}},
         std::nullopt,
         std::nullopt},
        {"unreadable range dropped in or",
         {label("L"), op("OR"), range("sometime")},
         "label:work",
         std::nullopt},
        {"unreadable range spoils and",
         {label("L"), op("AND"), range("sometime")},
         std::nullopt,
         std::nullopt},
        {"time range alone", {range("last 7 days")}, "newer_than:7d", "newer_than:7d"},
        {"empty rule", {}, std::nullopt, std::nullopt},
        {"unparsable", {label("L"), label("M")}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MappingRule::gmailQuery(c.tokens, "acc-a", kLabels, kNow, "UTC"), c.forA) << c.name;
        EXPECT_EQ(MappingRule::gmailQuery(c.tokens, "acc-b", kLabels, kNow, "UTC"), c.forB) << c.name;
    }
}

TEST(MappingRuleQuery, TimeRangeTerms) {
    const std::int64_t now = 1'709'251'200;
    struct Case {
        const char* range;
        std::optional<std::string> term;
    };
    const std::vector<Case> cases{
        {"last 0 days", "newer_than:0d"},
        {"last 999999 days", "newer_than:999999d"},
        {"Last 3 Weeks", "newer_than:3d"},
        {"last 1000000 days", "after:" + std::to_string(now - 86'400'000'000)},
        {"last 2.5 days", "after:" + std::to_string(now - 216'000)},
        {"last 0.00001 days", "after:" + std::to_string(now - 1)}, // floor, not truncation
        {"last -3 days", "after:" + std::to_string(now + 3 * 86'400)},
        // Counts whose cutoff leaves 64-bit seconds are held at the limit: all mail, or none.
        {"last 1e300 days", "after:-9223372036854775808"},
        {"last -1e300 days", "after:9223372036854775807"},
        {"last inf days", std::nullopt},
        {"last nan days", std::nullopt},
        {"last 3", std::nullopt},
        {"after 2024-03-01", "after:1709251200"},
        {"BEFORE 2024-03-01", "before:1709251200"},
        {"after 2024-13-01", std::nullopt},
        {"whenever", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MappingRule::gmailQuery({range(c.range)}, "acc-a", {}, kNow, "UTC"), c.term) << c.range;
    }
    // Days are taken in the given zone.
    EXPECT_EQ(MappingRule::gmailQuery({range("after 2024-03-01")}, "acc-a", {}, kNow, "Asia/Tokyo"),
              "after:1709218800");
    EXPECT_EQ(MappingRule::gmailQuery({range("before 2024-03-01")}, "acc-a", {}, kNow, "America/New_York"),
              "before:1709269200");
}

TEST(MappingRuleQuery, LabelSlugsAndTerms) {
    struct Case {
        const char* name;
        const char* slug;
    };
    const std::vector<Case> cases{
        {"Receipts 2024", "receipts-2024"},
        {"Projects/Receipts", "projects-receipts"},
        {"Two  spaces", "two--spaces"},
        {" Edge ", "-edge-"},
        {"snake_case-kebab", "snake_case-kebab"},
        {"Ärger & Öl", "ärger---öl"},
        {"Αθήνα", "αθήνα"},
        {"Cafe\xcc\x81", "cafe\xcc\x81"}, // a combining accent stays with its letter
        {"Fun \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", "fun--"}, // one emoji sequence, one hyphen
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MappingRule::labelSlug(c.name), c.slug) << c.name;
    }
    EXPECT_EQ(MappingRule::gmailSearchTerm("CATEGORY_PERSONAL", "Primary"), "category:primary");
    EXPECT_EQ(MappingRule::gmailSearchTerm("inbox", "Inbox"), "label:inbox"); // ids compare exactly
    EXPECT_EQ(MappingRule::systemLabelTerms().size(), 14u);
    EXPECT_EQ(MappingRule::systemLabelTerms().front(),
              (std::pair<std::string, std::string>{"INBOX", "in:inbox"}));
    EXPECT_EQ(MappingRule::systemLabelTerm("CHAT"), "in:chats");
    EXPECT_EQ(MappingRule::systemLabelTerm("Label_1"), std::nullopt);
}

TEST(MappingRuleDisplayText, ReadsLikeTheRule) {
    const Tokens tokens{open(),
                        label("INBOX"),
                        op("or"),
                        label("Label_9", "acc-a", "Receipts"),
                        close(),
                        op("and"),
                        range("last 1 day"),
                        op("OR"),
                        MappingRuleToken{MappingRuleToken::Kind::label, "L", std::nullopt, std::nullopt}};
    EXPECT_EQ(MappingRule::displayText(tokens, kLabels), "(Posteingang OR Receipts) AND last 1 day OR L");
    EXPECT_EQ(MappingRule::displayText({label("L"), label("L", "acc-b")}, kLabels), "Work L");
    EXPECT_EQ(MappingRule::displayText(Tokens{}, kLabels), "");
}

} // namespace
} // namespace corvane
