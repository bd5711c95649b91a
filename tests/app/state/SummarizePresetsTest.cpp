#include "app/state/SummarizePresets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace corvane {
namespace {

TEST(SummarizePresetsTest, BoundsAreHeldOnSave) {
    struct Case {
        std::int64_t batch, overlap, storedBatch, storedOverlap;
    };
    const std::vector<Case> cases{
        {0, 10, 1, 0},      {500, 10, 200, 10}, {100, -3, 100, 0}, {10, 99, 10, 9},
        {100, 80, 100, 50}, {1, 1, 1, 0},       {-7, -7, 1, 0},    {200, 50, 200, 50},
    };
    for (const auto& [batch, overlap, storedBatch, storedOverlap] : cases) {
        const auto stored = SummarizePresets::bounded({"P", "n", "p", "c", batch, overlap, 1});
        EXPECT_EQ(stored.batchSize, storedBatch) << batch << "/" << overlap;
        EXPECT_EQ(stored.overlap, storedOverlap) << batch << "/" << overlap;
    }
}

} // namespace
} // namespace corvane
