#include "core/rules/LabelSuggestions.h"

#include "tests/model/RuleTestTokens.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace ruletest;

std::vector<std::string> namesOf(const std::vector<LabelRecord>& labels) {
    std::vector<std::string> names;
    for (const auto& label : labels) {
        names.push_back(label.accountId + ":" + label.name);
    }
    return names;
}

std::vector<std::string> byName(const LabelRecord& label) {
    return {label.name};
}

std::vector<std::string> suggest(const std::vector<LabelRecord>& labels, std::string_view query,
                                 const LabelSuggestions::SearchTexts& names = byName) {
    return namesOf(LabelSuggestions::ranked(labels, query, names, "en_US"));
}

TEST(LabelSuggestions, RanksPrefixThenWordThenContains) {
    const std::vector<LabelRecord> labels{
        labelRecord("a", "1", "Unrecorded", "system"), labelRecord("a", "2", "Unrecorded"),
        labelRecord("a", "3", "Old-Receipts"),         labelRecord("a", "4", "Receipts"),
        labelRecord("a", "5", "Projects/Recent"),      labelRecord("a", "6", "Inbox", "system"),
    };
    EXPECT_EQ(suggest(labels, "rec"), (std::vector<std::string>{"a:Receipts", "a:Old-Receipts",
                                                                "a:Projects/Recent", "a:Unrecorded"}));
    EXPECT_EQ(suggest(labels, "  REC\t"), suggest(labels, "rec"));
    EXPECT_EQ(suggest(labels, "INB"), (std::vector<std::string>{"a:Inbox"}));
    EXPECT_EQ(suggest(labels, "old rec"), (std::vector<std::string>{}));
    EXPECT_EQ(suggest(labels, "d-rec"), (std::vector<std::string>{"a:Old-Receipts"}));
}

TEST(LabelSuggestions, EmptyQueryOrdersEverything) {
    const std::vector<LabelRecord> labels{
        labelRecord("b", "1", "zeta"),   labelRecord("a", "2", "INBOX", "system"),
        labelRecord("b", "3", "Alpha"),  labelRecord("a", "4", "alpha"),
        labelRecord("a", "5", "Éclair"), labelRecord("a", "6", "eclair"),
        labelRecord("c", "7", "Beta"),
    };
    // User labels first; sort texts ignore case but not accents (ICU, en_US); account breaks ties;
    // labels equal in every key keep their order.
    EXPECT_EQ(suggest(labels, " "), (std::vector<std::string>{"a:alpha", "b:Alpha", "c:Beta", "a:eclair",
                                                              "a:Éclair", "b:zeta", "a:INBOX"}));
    auto sameKeys = labels;
    sameKeys[3].accountId = "b";
    EXPECT_EQ(suggest(sameKeys, "")[0], "b:Alpha");
    EXPECT_EQ(suggest(sameKeys, "")[1], "b:alpha");
}

TEST(LabelSuggestions, SearchTextsComeFromTheCaller) {
    const std::vector<LabelRecord> labels{labelRecord("a", "1", "Zed"), labelRecord("a", "2", "Mid"),
                                          labelRecord("a", "3", "None"),
                                          labelRecord("a", "4", "Sys", "system")};
    int calls = 0;
    auto names = [&](const LabelRecord& label) -> std::vector<std::string> {
        ++calls;
        if (label.name == "Zed") {
            return {"Work stuff", "Receipts"}; // found through its second text, sorted by the first
        }
        if (label.name == "Mid") {
            return {"Areceipts"};
        }
        if (label.name == "Sys") {
            return {"Aaa", "Receipts"};
        }
        return {};
    };
    EXPECT_EQ(suggest(labels, "rec", names), (std::vector<std::string>{"a:Zed", "a:Sys", "a:Mid"}));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(suggest(labels, "", names).size(), 4u); // an empty list still shows with no query
    EXPECT_EQ(calls, 8);
}

} // namespace
} // namespace corvane
