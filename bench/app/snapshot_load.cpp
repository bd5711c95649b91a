// The snapshot the application publishes after every change (AppSnapshot::load) over a heavy
// user's database, at 10k to 200k messages. Target: under 300 ms at 100k and at most 2x a bare
// read of the same rows (every message as a record, every label row, every summary), timed in
// the same iterations; the peak memory of each load measured from its own start, so every
// repetition reports its own.
#include "app/state/AppSnapshot.h"
#include "bench/app/AppBenchDatabase.h"
#include "bench/BenchFigures.h"
#include "tests/support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace corvane;

// One scale on disk at a time; repetitions of a scale reuse it.
struct StoredRoot {
    explicit StoredRoot(int messageCount) : paths(folder.path() / "root") {
        bench::AppBenchDatabase::fill(paths.root, messageCount);
        database =
            std::make_unique<AppDatabase>(paths.databaseURL().string(), DatabaseFactory::makeMigrator());
    }
    testing::TemporaryDirectory folder;
    StoragePaths paths;
    std::unique_ptr<AppDatabase> database;
};

std::size_t bareRead(DatabaseConnection& db) {
    const auto messages = db.fetchAll<MessageRecord>("SELECT * FROM messages");
    std::size_t labels = 0;
    db.forEachRow("SELECT account_id, message_id, label_id FROM message_labels", {},
                  [&](const DatabaseRow& row) { labels += row.textView("label_id").size(); });
    const auto summaries = db.fetchAll<SummaryRecord>("SELECT * FROM summaries");
    return messages.size() + labels + summaries.size();
}

void BM_SnapshotLoad(benchmark::State& state) {
    const int messageCount = static_cast<int>(state.range(0));
    StoredRoot& root = bench::storedAtScale<StoredRoot>(messageCount);
    const AppDatabase& database = *root.database;

    std::size_t published = 0;
    std::size_t conversations = 0;
    double peakGrowth = 0;
    bench::PeakMemory memory;
    bench::FigureTimes times;
    for (auto _ : state) {
        const double reference =
            bench::secondsOf([&] { benchmark::DoNotOptimize(database.dbPool()->read(bareRead)); });
        memory.reset();
        const double seconds = bench::secondsOf([&] {
            const AppSnapshot snapshot = AppSnapshot::load(database, root.paths);
            published = 0;
            conversations = 0;
            for (const auto& [id, messages] : snapshot.messagesByMapping) {
                published += messages.size();
                conversations += snapshot.conversationsByMapping.at(id).size();
            }
            benchmark::DoNotOptimize(snapshot.accounts.data());
        });
        peakGrowth = std::max(peakGrowth, memory.peakGrowthMegabytes());
        times.add(state, reference, seconds);
    }
    state.SetComplexityN(messageCount);
    state.counters["published_messages"] = static_cast<double>(published);
    state.counters["conversations"] = static_cast<double>(conversations);
    // The largest of this repetition's loads, each measured from its own start.
    state.counters["load_peak_rss_growth_MB"] = peakGrowth;
    state.counters["KB_per_published_message"] =
        published ? peakGrowth * 1024.0 / static_cast<double>(published) : 0.0;
    times.report(state, "bare_read", messageCount == 100'000 ? 300 : 0, 2);
}

BENCHMARK(BM_SnapshotLoad)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Complexity(benchmark::oN);

} // namespace
