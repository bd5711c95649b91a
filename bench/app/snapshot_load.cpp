// The snapshot the application publishes after every change (AppSnapshot::load) over a heavy
// user's database (BenchMailbox) at 100k and 500k messages, about 60 % of them published. Target:
// under 300 ms at 100k and at most 1.5x a bare read of the rows it needs, timed in the same
// iterations: every message's keys and label rows (what any rule reads), and the whole rows of
// the published messages and of their summaries, each table read once in its own order. The load
// reads on a few threads at once, so CPU times are reported beside the wall times. The peak memory
// of each load is measured from its own start, so every repetition reports its own.
#include "app/state/AppSnapshot.h"
#include "bench/app/AppBenchDatabase.h"
#include "bench/BenchFigures.h"
#include "tests/support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace corvane;

// Which rows of a table are needed, by row id.
using NeededRows = std::vector<bool>;

NeededRows rowsOf(DatabaseConnection& db, const std::string& table, const std::string& idColumn,
                  const std::set<std::pair<std::string, std::string>>& keys) {
    NeededRows needed;
    db.forEachRow("SELECT rowid AS row_number, account_id, " + idColumn + " AS id FROM " + table, {},
                  [&](const DatabaseRow& row) {
                      const auto rowid = static_cast<std::size_t>(row.integer("row_number"));
                      if (keys.contains({row.text("account_id"), row.text("id")})) {
                          needed.resize(std::max(needed.size(), rowid + 1));
                          needed[rowid] = true;
                      }
                  });
    return needed;
}

bool isNeeded(const NeededRows& needed, std::int64_t rowid) {
    return static_cast<std::size_t>(rowid) < needed.size() && needed[static_cast<std::size_t>(rowid)];
}

// One scale on disk at a time; repetitions of a scale reuse it.
struct StoredRoot {
    explicit StoredRoot(int messageCount) : paths(folder.path() / "root") {
        bench::AppBenchDatabase::fill(paths.root, messageCount);
        database =
            std::make_unique<AppDatabase>(paths.databaseURL().string(), DatabaseFactory::makeMigrator());
        std::set<std::pair<std::string, std::string>> published;
        for (const auto& [id, messages] : AppSnapshot::load(*database, paths).messagesByMapping) {
            for (const auto& message : messages) {
                published.emplace(message.accountId, message.messageId);
            }
        }
        database->dbPool()->read([&](DatabaseConnection& db) {
            messageRows = rowsOf(db, "messages", "message_id", published);
            summaryRows = rowsOf(db, "summaries", "gmail_message_id", published);
        });
    }
    testing::TemporaryDirectory folder;
    StoragePaths paths;
    std::unique_ptr<AppDatabase> database;
    // The rows of what a snapshot publishes, found once outside the timing.
    NeededRows messageRows;
    NeededRows summaryRows;
};

std::size_t bareRead(DatabaseConnection& db, const StoredRoot& root) {
    std::size_t labels = 0;
    db.forEachRow("SELECT account_id, message_id, label_id FROM message_labels", {},
                  [&](const DatabaseRow& row) { labels += row.textView("label_id").size(); });
    std::vector<MessageRecord> records;
    std::size_t keys = 0;
    db.forEachRow("SELECT rowid AS row_number, * FROM messages", {}, [&](const DatabaseRow& row) {
        keys += row.textView("message_id").size() + row.textView("thread_id").size() +
                (row.optionalInteger("internal_date") ? 1 : 0);
        if (isNeeded(root.messageRows, row.integer("row_number"))) {
            records.push_back(MessageRecord::fromRow(row));
        }
    });
    std::vector<SummaryRecord> summaries;
    db.forEachRow("SELECT rowid AS row_number, * FROM summaries", {}, [&](const DatabaseRow& row) {
        if (isNeeded(root.summaryRows, row.integer("row_number"))) {
            summaries.push_back(SummaryRecord::fromRow(row));
        }
    });
    return labels + keys + records.size() + summaries.size();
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
        const auto reference = bench::timed([&] {
            benchmark::DoNotOptimize(
                database.dbPool()->read([&](DatabaseConnection& db) { return bareRead(db, root); }));
        });
        memory.reset();
        // The application frees the snapshot it replaces on a worker, later: not part of the load.
        std::optional<AppSnapshot> snapshot;
        const auto load = bench::timed([&] { snapshot = AppSnapshot::load(database, root.paths); });
        peakGrowth = std::max(peakGrowth, memory.peakGrowthMegabytes());
        times.add(state, reference, load);
        published = 0;
        conversations = 0;
        for (const auto& [id, messages] : snapshot->messagesByMapping) {
            published += messages.size();
            conversations += snapshot->conversationsByMapping.at(id).size();
        }
    }
    state.counters["stored_messages"] = messageCount;
    state.counters["published_messages"] = static_cast<double>(published);
    state.counters["published_share"] = static_cast<double>(published) / messageCount;
    state.counters["conversations"] = static_cast<double>(conversations);
    // The largest of this repetition's loads, each measured from its own start.
    state.counters["load_peak_rss_growth_MB"] = peakGrowth;
    state.counters["KB_per_published_message"] =
        published ? peakGrowth * 1024.0 / static_cast<double>(published) : 0.0;
    times.report(state, "bare_read", messageCount == 100'000 ? 300 : 0, 1.5);
}

BENCHMARK(BM_SnapshotLoad)
    ->Arg(100'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace
