// Naming the attachments of one thread when many share one name: each gets the next number, so
// the cost grows with the attachments, not with their square. The reference is the same count of
// distinct names.
#include "core/tree/TreeSyncPlan.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace corvane;

// The longest name a file may have, so that every number also shortens the stem.
const std::string longName = std::string(251, 'r') + ".pdf";

void nameAttachments(benchmark::State& state, bool shared) {
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto names = TreeSyncPlan::attachmentNames("t1", {}, {});
        for (int i = 0; i < count; ++i) {
            const std::string key = "h" + std::to_string(i);
            benchmark::DoNotOptimize(
                names.uniqueAttachmentName(key, shared ? longName : std::to_string(i) + longName.substr(8)));
        }
    }
}

void BM_AttachmentsSharingOneLongName(benchmark::State& state) {
    nameAttachments(state, true);
}
BENCHMARK(BM_AttachmentsSharingOneLongName)->Arg(1'000)->Unit(benchmark::kMillisecond);

void BM_AttachmentsWithDistinctNames(benchmark::State& state) {
    nameAttachments(state, false);
}
BENCHMARK(BM_AttachmentsWithDistinctNames)->Arg(1'000)->Unit(benchmark::kMillisecond);

} // namespace
