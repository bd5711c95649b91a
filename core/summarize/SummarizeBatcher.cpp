#include "core/summarize/SummarizeBatcher.h"

#include <algorithm>

namespace corvane::SummarizeBatcher {

namespace {

std::vector<std::string> lastOf(const std::vector<std::string>& ids, std::size_t count) {
    const std::size_t kept = std::min(count, ids.size());
    return {ids.end() - static_cast<std::ptrdiff_t>(kept), ids.end()};
}

} // namespace

std::vector<SummarizeBatch> plan(const std::vector<std::string>& messageIdsChronological,
                                 const std::unordered_set<std::string>& summarizedIds, std::int64_t batchSize,
                                 std::int64_t overlap) {
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(batchSize, 1));
    const auto context = static_cast<std::size_t>(std::max<std::int64_t>(overlap, 0));

    std::vector<std::string> targets;
    std::vector<std::string> summarisedBeforeFirstTarget;
    for (const auto& id : messageIdsChronological) {
        if (!summarizedIds.contains(id)) {
            targets.push_back(id);
        } else if (targets.empty()) {
            summarisedBeforeFirstTarget.push_back(id);
        }
    }

    std::vector<SummarizeBatch> batches;
    for (std::size_t start = 0; start < targets.size(); start += size) {
        const std::size_t end = std::min(start + size, targets.size());
        SummarizeBatch batch;
        batch.contextIds = batches.empty() ? lastOf(summarisedBeforeFirstTarget, context)
                                           : lastOf(batches.back().targetIds, context);
        batch.targetIds.assign(targets.begin() + static_cast<std::ptrdiff_t>(start),
                               targets.begin() + static_cast<std::ptrdiff_t>(end));
        batches.push_back(std::move(batch));
    }
    return batches;
}

} // namespace corvane::SummarizeBatcher
