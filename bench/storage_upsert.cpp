// Storing synced messages: MessageRepository::upsert of 100,000 messages with three labels each,
// in write transactions of 500, as the sync engine stores a page of history.
#include "core/storage/AccountRepository.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MessageRepository.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace corvane;

constexpr int messageCount = 100'000;
constexpr int batchSize = 500;

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::filesystem::path freshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    return mkdtemp(pattern.data());
}

void BM_UpsertMessagesInBatches(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = freshFolder();
        auto database = std::make_unique<AppDatabase>((folder / "metadata.sqlite").string(),
                                                      DatabaseFactory::makeMigrator());
        const auto pool = database->dbPool();
        AccountRepository(pool).upsert(
            AccountRecord{"acct", "me@example.com", "google:acct", std::nullopt, 1, 1, std::nullopt});
        long peakGrowth = 0;
        const long startResident = residentKilobytes();
        state.ResumeTiming();

        for (int first = 0; first < messageCount; first += batchSize) {
            pool->write([&](DatabaseConnection& db) {
                for (int index = first; index < first + batchSize; ++index) {
                    MessageRecord message;
                    message.accountId = "acct";
                    message.messageId = "msg" + std::to_string(index);
                    message.threadId = "thr" + std::to_string(index / 5);
                    message.internalDate = 1'600'000'000 + index;
                    message.subject = "Subject of message " + std::to_string(index);
                    message.fromName = "Sender";
                    message.fromEmail = "sender@example.com";
                    message.sizeEstimate = 4096;
                    const std::vector<MessageLabelRecord> labels = {
                        {"acct", message.messageId, "INBOX"},
                        {"acct", message.messageId, "Label_" + std::to_string(index % 40)},
                        {"acct", message.messageId, "CATEGORY_UPDATES"},
                    };
                    MessageRepository::upsert(db, message, labels);
                }
            });
            if (first % 10'000 == 0) {
                peakGrowth = std::max(peakGrowth, residentKilobytes() - startResident);
            }
        }

        state.PauseTiming();
        state.counters["rss_growth_kB"] =
            static_cast<double>(std::max(peakGrowth, residentKilobytes() - startResident));
        database.reset();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

BENCHMARK(BM_UpsertMessagesInBatches)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
