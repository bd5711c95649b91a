// Selecting a Smart Folder's messages locally: MessageRepository::matchingMessages for a
// two-label rule, at 10k to 200k stored messages (five a thread). Target: under 200 ms at 100k,
// and at most 2x a bare read of the same rows (every message row of the account as a record and
// every label row), timed in the same iterations.
#include "bench/BenchFigures.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MessageRepository.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace corvane;

struct StoredMailbox {
    explicit StoredMailbox(int messageCount) {
        const int threadCount = messageCount / 5;
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        database = std::make_unique<AppDatabase>((folder / "metadata.sqlite").string(),
                                                 DatabaseFactory::makeMigrator());
        AccountRepository(database->dbPool())
            .upsert(AccountRecord{"acct", "me@example.com", "google:acct", std::nullopt, 1, 1, std::nullopt});
        for (int first = 0; first < messageCount; first += 5000) {
            database->dbPool()->write([&](DatabaseConnection& db) {
                for (int index = first; index < std::min(first + 5000, messageCount); ++index) {
                    MessageRecord message;
                    message.accountId = "acct";
                    message.messageId = "msg" + std::to_string(index);
                    message.threadId = "thr" + std::to_string(index % threadCount);
                    message.internalDate = 1'600'000'000 + index;
                    message.subject = "Subject " + std::to_string(index);
                    message.fromEmail = "sender@example.com";
                    // Every thread's first message carries one of 40 user labels; a few are in the trash.
                    std::vector<MessageLabelRecord> labels = {{"acct", message.messageId, "INBOX"}};
                    if (index < threadCount) {
                        labels.push_back({"acct", message.messageId, "Label_" + std::to_string(index % 40)});
                    }
                    if (index % 97 == 0) {
                        labels.push_back({"acct", message.messageId, "TRASH"});
                    }
                    MessageRepository::upsert(db, message, labels);
                }
            });
        }
    }
    ~StoredMailbox() {
        database.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::unique_ptr<AppDatabase> database;
};

// What any selection has to read: the account's message rows as records and its label rows.
std::size_t bareRead(DatabaseConnection& db) {
    const auto records = db.fetchAll<MessageRecord>("SELECT * FROM messages WHERE account_id = ?", {"acct"});
    std::size_t labels = 0;
    db.forEachRow("SELECT message_id, label_id FROM message_labels WHERE account_id = ?", {"acct"},
                  [&](const DatabaseRow& row) { labels += row.textView("label_id").size(); });
    return records.size() + labels;
}

void BM_MatchingMessagesTwoLabelRule(benchmark::State& state) {
    const int messageCount = static_cast<int>(state.range(0));
    StoredMailbox& mailbox = bench::storedAtScale<StoredMailbox>(messageCount);
    MappingRecord folder;
    folder.id = "folder";
    folder.ruleJSON = R"([{"kind":"label","value":"Label_1","accountId":"acct"},{"kind":"op","value":"OR"},)"
                      R"({"kind":"label","value":"Label_2","accountId":"acct"}])";
    const auto& pool = mailbox.database->dbPool();
    std::size_t selected = 0;
    bench::FigureTimes times;
    for (auto _ : state) {
        times.measure(
            state, [&] { benchmark::DoNotOptimize(pool->read(bareRead)); },
            [&] {
                const auto messages = pool->read(
                    [&](DatabaseConnection& db) { return MessageRepository::matchingMessages(db, folder); });
                selected = messages.size();
                benchmark::DoNotOptimize(messages.data());
            });
    }
    state.SetComplexityN(messageCount);
    state.counters["selected"] = static_cast<double>(selected);
    times.report(state, "bare_read", messageCount == 100'000 ? 200 : 0, 2);
}

BENCHMARK(BM_MatchingMessagesTwoLabelRule)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Complexity(benchmark::oN);

} // namespace
