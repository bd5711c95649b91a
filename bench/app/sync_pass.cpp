// One sync pass of the application's sync controller over 3 accounts and 20 Smart Folders with
// 30,000 files already written, when nothing changed at Gmail. Gmail answers in-process at
// once, so the time is the pass's local work: history bookkeeping, the 20 tree writes' checks
// of the written files and the snapshot reload. Nothing may be written.
#include "app/state/AppSettings.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "core/auth/InMemoryTokenStore.h"
#include "core/platform/Base64.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/RecordPersistence.h"
#include "tests/support/ManualClock.h"
#include "tests/support/UnansweredGmailService.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace {

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int accountCount = 3;
constexpr int mappingCount = 20;
constexpr int messageCount = 30'000;

std::string accountOf(int mapping) {
    return "acc" + std::to_string(mapping % accountCount);
}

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
    fs::path root;
    std::shared_ptr<QuietMailbox> gmail = std::make_shared<QuietMailbox>();
    testing::ManualClock clock;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<WorkerPool> workers;
    std::unique_ptr<LaunchStatus> state;
    std::map<fs::path, fs::file_time_type> writtenAfterSetUp;

    Fixture() {
        char pattern[] = "/tmp/corvane-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        seedStorage();
        settings = std::make_unique<AppSettings>();
        workers = std::make_unique<WorkerPool>();
        LaunchEnvironment environment{
            .variables = {{"CORVANE_HOME", (root / "storage").string()}, {"HOME", root.string()}},
            .clock = &clock,
            .gmailFactory = [gmail = gmail](std::shared_ptr<TokenStore>) { return gmail; }};
        state = std::make_unique<LaunchStatus>(*settings, *workers, std::make_shared<InMemoryTokenStore>(),
                                               environment);
        state->setIsSyncPaused(true); // passes run only when the benchmark asks
        // The launch writes every Smart Folder's files once.
        QCoro::waitFor(state->start());
        if (!QTest::qWaitFor([&] { return state->sync().isStarted(); }, 600'000)) {
            std::fprintf(stderr,
                         "bench-sync_pass: the launch's first writes did not end within 10 minutes\n");
            std::abort();
        }
        writtenAfterSetUp = outputFiles();
    }

    void seedStorage() {
        const StoragePaths paths{root / "storage"};
        paths.ensureExists();
        AppDatabase database(paths.databaseURL().string(), DatabaseFactory::makeMigrator());
        const auto& pool = database.dbPool();
        pool->write([&](DatabaseConnection& db) {
            for (int account = 0; account < accountCount; ++account) {
                const std::string id = "acc" + std::to_string(account);
                insertRecord(
                    db, AccountRecord{id, id + "@example.com", "google:" + id, "1000", 1, 1, std::nullopt});
            }
        });
        for (int index = 0; index < mappingCount; ++index) {
            MappingRecord mapping;
            mapping.id = "folder" + std::to_string(index);
            mapping.ruleJSON = R"([{"kind":"label","value":"L)" + std::to_string(index) +
                               R"(","accountId":")" + accountOf(index) + R"("}])";
            mapping.displayName = "Folder " + std::to_string(index);
            mapping.providerItemId = mapping.id;
            mapping.layout = "markdownFiles";
            mapping.materializationPolicy = "onOpen";
            mapping.status = "active";
            mapping.attachmentsMode = "none";
            mapping.messageFormat = "markdown";
            mapping.outputPath = (root / "out" / mapping.id).string();
            fs::create_directories(*mapping.outputPath);
            MappingRepository(pool).upsert(mapping);
        }
        pool->write([](DatabaseConnection& db) {
            for (int index = 0; index < messageCount; ++index) {
                const int mapping = index % mappingCount;
                MessageRecord record;
                record.accountId = accountOf(mapping);
                record.messageId = "m" + std::to_string(index);
                record.threadId = "t" + record.messageId;
                record.internalDate = 1'700'000'000 + index;
                record.subject = "Subject " + record.messageId;
                record.fromName = "Sender " + std::to_string(index % 97);
                record.fromEmail = "sender@example.com";
                MessageRepository::upsert(
                    db, record, {{record.accountId, record.messageId, "L" + std::to_string(mapping)}});
            }
        });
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

    ~Fixture() {
        state.reset();
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
            fs::permissions(entry.path(), fs::perms::owner_write,
                            fs::perm_options::add | fs::perm_options::nofollow, error);
        }
        fs::remove_all(root, error);
    }
};

void BM_SyncPassWithNothingChanged(benchmark::State& benchmarkState) {
    static int argc = 1;
    static char name[] = "bench-sync_pass";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    Fixture fixture;
    const int historyBefore = fixture.gmail->historyCalls;
    for (auto _ : benchmarkState) {
        fixture.clock.advance(1h); // every account due
        QCoro::waitFor(fixture.state->sync().runPass());
    }
    const auto after = fixture.outputFiles();
    benchmarkState.counters["files"] = static_cast<double>(after.size());
    benchmarkState.counters["changed_files"] =
        static_cast<double>(after == fixture.writtenAfterSetUp ? 0 : 1);
    benchmarkState.counters["history_calls_per_pass"] =
        static_cast<double>(fixture.gmail->historyCalls - historyBefore) /
        static_cast<double>(benchmarkState.iterations());
}
BENCHMARK(BM_SyncPassWithNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
