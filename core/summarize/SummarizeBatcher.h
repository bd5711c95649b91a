#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {

// One command run's worth of an account's mail: the targets to summarise and, before them,
// a few already summarised messages shown for context only.
struct SummarizeBatch {
    std::vector<std::string> contextIds;
    std::vector<std::string> targetIds;

    bool operator==(const SummarizeBatch&) const = default;
};

namespace SummarizeBatcher {

// Cuts the unsummarised ids (oldest first) into batches of `batchSize` targets (at least 1),
// each preceded by up to `overlap` context ids: the last summarised ones before the first
// batch, then the tail of the previous batch.
std::vector<SummarizeBatch> plan(const std::vector<std::string>& messageIdsChronological,
                                 const std::unordered_set<std::string>& summarizedIds, std::int64_t batchSize,
                                 std::int64_t overlap);

} // namespace SummarizeBatcher

} // namespace corvane
