#include "core/summarize/LabelResolver.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

LabelRecord label(std::string account, std::string id, std::string name) {
    return {std::move(account), std::move(id), std::move(name), "user", std::nullopt};
}

TEST(LabelResolverTest, MatchesNamesIgnoringCaseButNotAccentsOrSpaces) {
    const LabelRecord receipts = label("A", "L1", "Receipts");
    const LabelRecord receiptsB = label("B", "L7", "receipts");
    const LabelRecord strasse = label("A", "L2", "Straße");
    const LabelRecord cafe = label("A", "L3", "Cafe\u0301"); // decomposed é
    const LabelRecord resume = label("A", "L4", "Resume");
    const std::vector<LabelRecord> labels{receipts, strasse, cafe, resume, receiptsB};

    EXPECT_EQ(LabelResolver::resolve("Receipts", {}), LabelResolution::none());
    EXPECT_EQ(LabelResolver::resolve("RESUME", labels), LabelResolution::unique(resume));
    EXPECT_EQ(LabelResolver::resolve("RECEIPTS", labels), LabelResolution::ambiguous({receipts, receiptsB}));
    EXPECT_EQ(LabelResolver::resolve("STRASSE", labels), LabelResolution::unique(strasse));
    EXPECT_EQ(LabelResolver::resolve("CAF\u00C9", labels), LabelResolution::unique(cafe));
    EXPECT_EQ(LabelResolver::resolve("Resume ", labels), LabelResolution::none());
    EXPECT_EQ(LabelResolver::resolve("Résumé", labels), LabelResolution::none());
}

} // namespace
} // namespace corvane
