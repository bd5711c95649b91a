/*
 * Runs labelDisplayName over a table of label records and compares each result with the text a
 * reader should see.
 */
#include "app/ui/kit/LabelNames.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(LabelDisplayName, NamesSystemLabelsAndKeepsUserLabels) {
    struct Case {
        const char* labelId;
        const char* name;
        const char* type;
        const char* shown;
    };
    // The type decides before the id does: INBOX marked as user keeps "my inbox", while the system
    // id CATEGORY_TRAVEL_PLANS loses its prefix and comes out as Travel Plans.
    const Case cases[] = {
        {"TRASH", "TRASH", "system", "Bin"},
        {"DRAFT", "DRAFT", "system", "Drafts"},
        {"CATEGORY_PERSONAL", "CATEGORY_PERSONAL", "system", "Primary"},
        {"CATEGORY_TRAVEL_PLANS", "CATEGORY_TRAVEL_PLANS", "system", "Travel Plans"},
        {"YELLOW_STAR", "YELLOW_STAR", "system", "Yellow Star"},
        {"Label_7", "Receipts/2024", "user", "Receipts/2024"},
        {"INBOX", "my inbox", "user", "my inbox"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labelDisplayName(LabelRecord{"acc", c.labelId, c.name, c.type, std::nullopt}), c.shown)
            << c.labelId;
    }
}

} // namespace
} // namespace corvane
