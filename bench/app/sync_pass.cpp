// One sync pass of the application's sync controller when nothing changed at Gmail, over a heavy
// user's mail (BenchMailbox: 3 accounts, 20 Smart Folders, summaries, mail outside every rule)
// with every published message's file already written: 100k messages with 60 % published (60k
// files), and 500k with the same 60k files, the rest outside every rule. Gmail answers in-process
// at once, so the time is the pass's local work: history bookkeeping, the 20 tree writes' checks
// of the written files and whatever it reads again. Nothing may be written, no mailbox read and
// no snapshot reloaded. Target: at most 3x a bare lstat walk of the same tree, timed in the same
// iterations, whatever else is stored, in wall time and in CPU time (the pass runs on several
// threads, the walk on one); under 150 MB above what was resident as each pass started, in every
// one of ten passes. The tree writes alone, as the launch runs them, are measured beside it: their
// wall time to the same 3x, their CPU time shown beside it (see there).
#include "app/state/AppSettings.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "bench/BenchFigures.h"
#include "bench/BenchMailbox.h"
#include "core/auth/InMemoryTokenStore.h"
#include "core/platform/AllocatorArenas.h"
#include "core/platform/Base64.h"
#include "core/platform/BoundedWork.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/StoragePaths.h"
#include "core/tree/MappingTreeSync.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SqlStatements.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UnansweredGmailService.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QTest>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace {

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int filesWritten = 60'000;

// Every message answers at once; history says nothing changed.
class QuietMailbox final : public testing::UnansweredGmailService {
public:
    GmailFullMessage fullMessage(const std::string&, const std::string& messageId, std::stop_token) override {
        GmailMessagePart text;
        text.partId = "0";
        text.mimeType = "text/plain";
        text.body =
            GmailMessagePartBody{base64::encodeURLSafe("Body of " + messageId), std::nullopt, std::nullopt};
        GmailMessagePart root;
        root.mimeType = "multipart/mixed";
        root.headers = std::vector<GmailMessagePartHeader>{{"Subject", "Subject " + messageId}};
        root.parts = std::vector<GmailMessagePart>{text};
        GmailFullMessage full;
        full.id = messageId;
        full.threadId = "t" + messageId;
        full.payload = root;
        return full;
    }
    GmailHistoryDelta history(const std::string&, const std::string& startHistoryId,
                              std::stop_token) override {
        ++historyCalls;
        return {{}, {}, startHistoryId};
    }
    std::atomic<int> historyCalls = 0;
};

struct Fixture {
    int messageCount = 0;
    fs::path root;
    std::shared_ptr<QuietMailbox> gmail = std::make_shared<QuietMailbox>();
    testing::ManualClock clock;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<WorkerPool> workers;
    std::unique_ptr<LaunchStatus> state;
    std::map<fs::path, fs::file_time_type> writtenAfterSetUp;

    explicit Fixture(int messages) : messageCount(messages) {
        char pattern[] = "/tmp/corvane-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        seedStorage();
        settings = std::make_unique<AppSettings>();
        workers = std::make_unique<WorkerPool>();
        LaunchEnvironment environment{
            .variables = {{"CORVANE_HOME", (root / "storage").string()}, {"HOME", root.string()}},
            .clock = &clock,
            .gmailFactory = [gmail = gmail](std::shared_ptr<TokenStore>) { return gmail; }};
        state = std::make_unique<LaunchStatus>(*settings, *workers, std::make_shared<InMemoryTokenStore>(),
                                               environment);
        state->syncStatus().setIsSyncPaused(true); // passes run only when the benchmark asks
        // The launch writes every Smart Folder's files once.
        QCoro::waitFor(state->launchWork().start());
        if (!QTest::qWaitFor([&] { return state->sync().isStarted(); }, 600'000)) {
            std::fprintf(stderr,
                         "bench-sync_pass: the launch's first writes did not end within 10 minutes\n");
            std::abort();
        }
        writtenAfterSetUp = outputFiles();
    }

    // The same 60k files whatever is stored: the rest of the mail is outside every rule.
    void seedStorage() {
        const StoragePaths paths{root / "storage"};
        paths.ensureExists();
        const AppDatabase database(paths.databaseURL().string(), DatabaseFactory::makeMigrator());
        const bench::BenchMailbox mail{.messageCount = messageCount,
                                       .publishedShare = static_cast<double>(filesWritten) / messageCount,
                                       .outputPath = [&](const std::string& mappingId) {
                                           const fs::path folder = root / "out" / mappingId;
                                           fs::create_directories(folder);
                                           return std::optional<std::string>(folder.string());
                                       }};
        mail.fill(*database.dbPool());
    }

    std::map<fs::path, fs::file_time_type> outputFiles() const {
        std::map<fs::path, fs::file_time_type> files;
        for (const auto& entry : fs::recursive_directory_iterator(root / "out")) {
            if (entry.is_regular_file()) {
                files[entry.path()] = entry.last_write_time();
            }
        }
        return files;
    }

    // Every file of the tree looked at once, as the least an unchanged pass must do.
    std::size_t bareLstatWalk() const {
        std::size_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root / "out")) {
            struct stat info{};
            if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                bytes += static_cast<std::size_t>(info.st_size);
            }
        }
        return bytes;
    }

    ~Fixture() {
        // Everything that may still write into the folder (the settings file, the workers'
        // last storage work) ends before it is removed.
        state.reset();
        workers.reset();
        settings.reset();
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
            fs::permissions(entry.path(), fs::perms::owner_write,
                            fs::perm_options::add | fs::perm_options::nofollow, error);
        }
        fs::remove_all(root, error);
    }
};

// As the application's main does; CORVANE_BENCH_UNBOUNDED_ARENAS=1 measures without it.
const bool arenasBounded = [] {
    const char* unbounded = std::getenv("CORVANE_BENCH_UNBOUNDED_ARENAS");
    if (unbounded && std::string(unbounded) == "1") {
        return false;
    }
    boundAllocatorArenas();
    return true;
}();

// One scale on disk at a time; repetitions of a scale reuse it.
Fixture& fixtureOf(int messageCount) {
    static int argc = 1;
    static char name[] = "bench-sync_pass";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // One settings folder for the whole run: Qt keeps the first path it finds there, so a
    // fixture's own folder would be written again after it was removed. Removed after the last
    // fixture, which is destroyed first.
    static const testing::TemporaryDirectory settingsFolder;
    static const bool settingsSet = ::setenv("XDG_CONFIG_HOME", settingsFolder.path().c_str(), 1) == 0;
    benchmark::DoNotOptimize(settingsSet);
    // Every connection is watched, so a pass's reads can be counted.
    testing::watchSqlStatements();
    static std::unique_ptr<Fixture> fixture;
    if (!fixture || fixture->messageCount != messageCount) {
        fixture.reset();
        fixture = std::make_unique<Fixture>(messageCount);
    }
    return *fixture;
}

void BM_SyncPassWithNothingChanged(benchmark::State& benchmarkState) {
    const int messageCount = static_cast<int>(benchmarkState.range(0));
    Fixture& fixture = fixtureOf(messageCount);
    const int historyBefore = fixture.gmail->historyCalls;
    const testing::SqlStatements statements;
    bench::FigureTimes times;
    bench::PeakMemory memory;
    std::vector<double> peaks;
    for (auto _ : benchmarkState) {
        const auto reference = bench::timed([&] { benchmark::DoNotOptimize(fixture.bareLstatWalk()); });
        fixture.clock.advance(1h); // every account due
        // What earlier work freed goes back to the system first, so the pass's peak is its own.
        ::malloc_trim(0);
        memory.reset();
        const auto pass = bench::timed([&] { QCoro::waitFor(fixture.state->sync().runPass()); });
        peaks.push_back(memory.peakGrowthMegabytes());
        times.add(benchmarkState, reference, pass);
    }
    const auto after = fixture.outputFiles();
    const auto perPass = [&](double count) {
        return count / static_cast<double>(benchmarkState.iterations());
    };
    benchmarkState.counters["stored_messages"] = messageCount;
    benchmarkState.counters["files"] = static_cast<double>(after.size());
    benchmarkState.counters["changed_files"] =
        static_cast<double>(after == fixture.writtenAfterSetUp ? 0 : 1);
    benchmarkState.counters["history_calls_per_pass"] = perPass(fixture.gmail->historyCalls - historyBefore);
    // What the pass read again: the statement only a whole mailbox's read runs, records read,
    // and every statement.
    benchmarkState.counters["mailbox_reads_per_pass"] = perPass(static_cast<double>(
        statements.naming("FROM message_labels WHERE account_id = ? ORDER BY message_id").size()));
    benchmarkState.counters["record_reads_per_pass"] =
        perPass(static_cast<double>(statements.naming("FROM messages WHERE rowid").size()));
    benchmarkState.counters["statements_per_pass"] = perPass(static_cast<double>(statements.seen().size()));
    // Each pass's peak above what was resident as it started: the first, the largest and the last.
    benchmarkState.counters["first_pass_peak_MB"] = peaks.front();
    benchmarkState.counters["largest_pass_peak_MB"] = *std::max_element(peaks.begin(), peaks.end());
    benchmarkState.counters["last_pass_peak_MB"] = peaks.back();
    benchmarkState.counters["peak_target_MB"] = 150;
    benchmarkState.counters["resident_MB"] = memory.peakMegabytes();
    benchmarkState.counters["allocator_arenas"] =
        arenasBounded ? static_cast<double>(allocatorArenaBound()) : 0;
    times.report(benchmarkState, "bare_lstat_walk", 0, 3, bench::FigureTimes::Multiple::wallAndCpuTime);
    const double largestPeak = *std::max_element(peaks.begin(), peaks.end());
    benchmarkState.counters["meets_target"] =
        benchmarkState.counters["meets_target"] > 0 && largestPeak < 150 ? 1 : 0;
    benchmarkState.counters["us_per_file"] = benchmarkState.counters["ms"].value * 1e3 /
                                             static_cast<double>(std::max<std::size_t>(after.size(), 1));
}

// The pass's file work alone: every Smart Folder's tree write, four at once as the controller
// runs them, sharing the application's selections, without the history bookkeeping around them,
// as the launch writes every Smart Folder with nothing changed. Target: at most 3x the bare lstat
// walk in wall time, what the launch waits for. Its CPU time is shown, not judged: besides looking
// at every file, a write reads its record of written files from storage and names and digests
// every message, which the walk does not, spread over the cores (about 5x the walk's CPU time).
void BM_TreeWritesWithNothingChanged(benchmark::State& benchmarkState) {
    const int messageCount = static_cast<int>(benchmarkState.range(0));
    Fixture& fixture = fixtureOf(messageCount);
    const auto& database = *fixture.state->storage().database();
    const auto mappings = MappingRepository(database.dbPool()).fetchAll();
    bench::FigureTimes times;
    bench::PeakMemory memory;
    double largestPeak = 0;
    std::size_t drift = 0;
    std::size_t written = 0;
    for (auto _ : benchmarkState) {
        const auto reference = bench::timed([&] { benchmark::DoNotOptimize(fixture.bareLstatWalk()); });
        ::malloc_trim(0);
        memory.reset();
        const auto writes = bench::timed([&] {
            const MappingTreeSync trees(database.dbPool(), *fixture.state->storage().storagePaths(),
                                        *fixture.gmail, std::chrono::seconds(60), false,
                                        FolderBookmarks::live(), SystemClock::shared(),
                                        fixture.state->storage().selections());
            runBounded<TreeSyncReport>(
                mappings.size(), 4, {},
                [&](std::size_t index, std::stop_token) {
                    const auto folder = trees.resolveOutputFolder(mappings[index]);
                    return trees.sync(mappings[index], *folder.access);
                },
                [&](std::size_t, TreeSyncReport&& report) {
                    drift += report.drift.size();
                    written += report.written.size();
                });
        });
        largestPeak = std::max(largestPeak, memory.peakGrowthMegabytes());
        times.add(benchmarkState, reference, writes);
    }
    benchmarkState.counters["stored_messages"] = messageCount;
    benchmarkState.counters["written"] = static_cast<double>(written);
    benchmarkState.counters["drift"] = static_cast<double>(drift);
    benchmarkState.counters["largest_peak_MB"] = largestPeak;
    times.report(benchmarkState, "bare_lstat_walk", 0, 3, bench::FigureTimes::Multiple::wallTime);
}

// Both figures of one scale run before the next scale is set up; ten passes each.
const bool registered = [] {
    for (const int messages : {100'000, 500'000}) {
        for (const auto& [name, function] :
             {std::pair{"BM_SyncPassWithNothingChanged", &BM_SyncPassWithNothingChanged},
              std::pair{"BM_TreeWritesWithNothingChanged", &BM_TreeWritesWithNothingChanged}}) {
            benchmark::RegisterBenchmark(name, function)
                ->Arg(messages)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(10);
        }
    }
    return true;
}();

} // namespace
