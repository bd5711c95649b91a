// The first write and an unchanged second write of a Smart Folder of 10,000 messages in 2,000
// conversations, one in ten with an attachment, against a mailbox that answers at once.
#include "core/platform/Base64.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/RecordPersistence.h"
#include "core/tree/TreeSyncWriter.h"
#include "tests/tree/ScriptedGmailService.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace corvane;
namespace fs = std::filesystem;

constexpr int messageCount = 10'000;
constexpr int threadCount = 2'000;

struct Fixture {
    fs::path root;
    StoragePaths paths;
    std::unique_ptr<AppDatabase> database;
    testing::ScriptedGmailService gmail;
    MappingRecord mapping;
    fs::path outputRoot;

    Fixture() {
        char pattern[] = "/tmp/corvane-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        paths = StoragePaths{root / "storage"};
        fs::create_directories(paths.root);
        database =
            std::make_unique<AppDatabase>(paths.databaseURL().string(), DatabaseFactory::makeMigrator());
        const auto& pool = database->dbPool();
        pool->write([](DatabaseConnection& db) {
            insertRecord(db,
                         AccountRecord{"acc", "bench@example.com", "ref", std::nullopt, 1, 1, std::nullopt});
        });
        mapping.id = "bench";
        mapping.ruleJSON = R"([{"kind":"label","value":"INBOX","accountId":"acc"}])";
        mapping.displayName = "Bench";
        mapping.providerItemId = "bench";
        mapping.layout = "markdownFiles";
        mapping.materializationPolicy = "onOpen";
        mapping.status = "active";
        mapping.attachmentsMode = "extracted";
        mapping.messageFormat = "markdown";
        outputRoot = root / "out";
        mapping.outputPath = outputRoot.string();
        MappingRepository(pool).upsert(mapping);

        pool->write([&](DatabaseConnection& db) {
            for (int i = 0; i < messageCount; ++i) {
                MessageRecord record;
                record.accountId = "acc";
                record.messageId = "m" + std::to_string(i);
                record.threadId = "t" + std::to_string(i % threadCount);
                record.internalDate = 1'700'000'000 + i;
                record.subject = "Subject number " + std::to_string(i);
                record.fromName = "Sender " + std::to_string(i % 97);
                record.fromEmail = "sender@example.com";
                MessageRepository::upsert(db, record, {{"acc", record.messageId, "INBOX"}});
                gmail.addMessage("acc", fullMessage(record, i % 10 == 0), "raw");
                if (i % 10 == 0) {
                    gmail.addAttachment("acc", record.messageId, "a",
                                        std::string(4096, static_cast<char>('a' + i % 26)) +
                                            std::to_string(i));
                }
            }
        });
    }

    static GmailFullMessage fullMessage(const MessageRecord& record, bool withAttachment) {
        GmailMessagePart text;
        text.partId = "0";
        text.mimeType = "text/plain";
        text.body = GmailMessagePartBody{base64::encodeURLSafe("Body of " + *record.subject), std::nullopt,
                                         std::nullopt};
        GmailMessagePart root;
        root.mimeType = "multipart/mixed";
        root.headers = std::vector<GmailMessagePartHeader>{{"Subject", *record.subject}};
        root.parts = std::vector<GmailMessagePart>{text};
        if (withAttachment) {
            GmailMessagePart part;
            part.partId = "1";
            part.mimeType = "application/pdf";
            part.filename = "report.pdf";
            part.body = GmailMessagePartBody{std::nullopt, 4096, "a"};
            root.parts->push_back(part);
        }
        GmailFullMessage full;
        full.id = record.messageId;
        full.threadId = record.threadId;
        full.payload = root;
        return full;
    }

    ~Fixture() {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
            fs::permissions(entry.path(), fs::perms::owner_write,
                            fs::perm_options::add | fs::perm_options::nofollow, error);
        }
        fs::remove_all(root, error);
    }

    TreeSyncWriter writer() {
        return TreeSyncWriter(database->dbPool(), paths, gmail, std::chrono::seconds(60),
                              TreeFileAccess::live());
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void BM_FirstWrite(benchmark::State& state) {
    auto& f = fixture();
    std::size_t written = 0;
    for (auto _ : state) {
        written = f.writer().sync(f.mapping, f.outputRoot, std::chrono::system_clock::now()).written.size();
    }
    state.counters["files"] = static_cast<double>(written);
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstWrite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnchangedSecondWrite(benchmark::State& state) {
    auto& f = fixture();
    std::size_t written = 0;
    const int requestsBefore = f.gmail.requests();
    for (auto _ : state) {
        written += f.writer().sync(f.mapping, f.outputRoot, std::chrono::system_clock::now()).written.size();
    }
    state.counters["files_written"] = static_cast<double>(written);
    state.counters["gmail_requests"] = static_cast<double>(f.gmail.requests() - requestsBefore);
}
BENCHMARK(BM_UnchangedSecondWrite)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
