// Selecting a Smart Folder's messages locally: MessageRepository::matchingMessages for a
// two-label rule over 100,000 stored messages in 20,000 threads.
#include "core/storage/AccountRepository.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MessageRepository.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using namespace corvane;

constexpr int messageCount = 100'000;
constexpr int threadCount = 20'000;

struct StoredMailbox {
    StoredMailbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        database = std::make_unique<AppDatabase>((folder / "metadata.sqlite").string(),
                                                 DatabaseFactory::makeMigrator());
        AccountRepository(database->dbPool())
            .upsert(AccountRecord{"acct", "me@example.com", "google:acct", std::nullopt, 1, 1, std::nullopt});
        for (int first = 0; first < messageCount; first += 1000) {
            database->dbPool()->write([&](DatabaseConnection& db) {
                for (int index = first; index < first + 1000; ++index) {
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

void BM_MatchingMessagesTwoLabelRule(benchmark::State& state) {
    static StoredMailbox mailbox;
    MappingRecord folder;
    folder.id = "folder";
    folder.ruleJSON = R"([{"kind":"label","value":"Label_1","accountId":"acct"},{"kind":"op","value":"OR"},)"
                      R"({"kind":"label","value":"Label_2","accountId":"acct"}])";
    std::size_t selected = 0;
    for (auto _ : state) {
        const auto messages = mailbox.database->dbPool()->read(
            [&](DatabaseConnection& db) { return MessageRepository::matchingMessages(db, folder); });
        selected = messages.size();
        benchmark::DoNotOptimize(messages.data());
    }
    state.counters["selected"] = static_cast<double>(selected);
}

BENCHMARK(BM_MatchingMessagesTwoLabelRule)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
