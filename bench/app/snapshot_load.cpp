// The snapshot the application publishes after every change (AppSnapshot::load) over a heavy
// user's database. Target: under 300 ms, with memory in proportion to what is published.
#include "app/state/AppSnapshot.h"
#include "bench/app/AppBenchDatabase.h"
#include "tests/support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

using namespace corvane;

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_SnapshotLoad(benchmark::State& state) {
    static testing::TemporaryDirectory folder;
    const auto root = folder.path() / "root";
    bench::AppBenchDatabase::fill(root);
    const StoragePaths paths{root};
    const AppDatabase database(paths.databaseURL().string(), DatabaseFactory::makeMigrator());

    const long before = peakResidentKilobytes();
    std::size_t published = 0;
    std::size_t conversations = 0;
    for (auto _ : state) {
        const AppSnapshot snapshot = AppSnapshot::load(database, paths);
        published = 0;
        conversations = 0;
        for (const auto& [id, messages] : snapshot.messagesByMapping) {
            published += messages.size();
            conversations += snapshot.conversationsByMapping.at(id).size();
        }
        benchmark::DoNotOptimize(snapshot.accounts.data());
    }
    state.counters["published_messages"] = static_cast<double>(published);
    state.counters["conversations"] = static_cast<double>(conversations);
    state.counters["peak_rss_growth_MB"] = static_cast<double>(peakResidentKilobytes() - before) / 1024.0;
    state.counters["rss_KB_per_published_message"] =
        published ? static_cast<double>(peakResidentKilobytes() - before) / static_cast<double>(published)
                  : 0.0;
}

BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
