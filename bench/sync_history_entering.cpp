// A history pass that brings 400 conversations into a Smart Folder of an account with 100,000
// stored messages: each entering conversation is looked up among the stored ones, fetched and
// stored whole. Gmail answers in-process, so the figure is the engine's and the database's own
// cost. Target: under 1 s a pass.
#include "core/gmail/GmailMessageRecords.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/sync/GmailSyncEngine.h"
#include "tests/support/StorageTestDatabase.h"
#include "tests/support/UnansweredGmailService.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace corvane {
namespace {

constexpr int storedMessages = 100'000;
constexpr int messagesPerThread = 5;
constexpr int enteringPerPass = 400;

GmailMessageMetadata message(int thread, int index, std::vector<std::string> labels) {
    GmailMessageMetadata m;
    m.id = "m" + std::to_string(thread) + "-" + std::to_string(index);
    m.threadId = "t" + std::to_string(thread);
    m.labelIds = std::move(labels);
    m.internalDate = 1'600'000'000 + thread * 10 + index;
    m.subject = "Subject " + m.id;
    m.fromName = "Sender";
    m.fromEmail = "s@example.com";
    m.sizeEstimate = 4096;
    return m;
}

// Every other stored conversation already carries the Smart Folder's label; each pass relabels
// one message in 400 of the others.
class EnteringMailbox final : public testing::UnansweredGmailService {
public:
    void startPass(int pass) {
        delta_ = {};
        delta_.historyId = std::to_string(2000 + pass);
        for (int i = 0; i < enteringPerPass; ++i) {
            const int thread = 2 * (pass * enteringPerPass + i) + 1;
            delta_.added.push_back(message(thread, 0, {"INBOX", "Label_Rule"}));
        }
    }
    GmailHistoryDelta history(const std::string&, const std::string&, std::stop_token) override {
        return delta_;
    }
    std::vector<GmailMessageMetadata> thread(const std::string&, const std::string& threadId,
                                             std::stop_token) override {
        const int thread = std::stoi(threadId.substr(1));
        std::vector<GmailMessageMetadata> messages;
        for (int i = 0; i < messagesPerThread; ++i) {
            messages.push_back(message(thread, i,
                                       i == 0 ? std::vector<std::string>{"INBOX", "Label_Rule"}
                                              : std::vector<std::string>{"INBOX"}));
        }
        return messages;
    }

private:
    GmailHistoryDelta delta_;
};

void BM_HistoryBringingConversationsIn(benchmark::State& state) {
    testing::StorageTestDatabase storage;
    AccountRepository(storage.pool()).upsert(testing::account("acct"));
    MappingRepository(storage.pool())
        .upsert(testing::mapping("rule", testing::labelRule({{"acct", "Label_Rule"}}), "Rule"));
    storage.pool()->write([](DatabaseConnection& db) {
        for (int thread = 0; thread < storedMessages / messagesPerThread; ++thread) {
            for (int i = 0; i < messagesPerThread; ++i) {
                std::vector<std::string> labels{"INBOX"};
                if (thread % 2 == 0 && i == 0) {
                    labels.push_back("Label_Rule");
                }
                const GmailMessageMetadata m = message(thread, i, labels);
                MessageRepository::upsert(db, messageRecord("acct", m), messageLabelRecords("acct", m));
            }
        }
    });
    auto gmail = std::make_shared<EnteringMailbox>();
    const GmailSyncEngine engine(storage.pool(), gmail);

    int pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        gmail->startPass(pass++);
        AccountRepository(storage.pool()).updateHistoryCursor("acct", "1000", 100);
        const AccountRecord account = *AccountRepository(storage.pool()).fetch("acct");
        state.ResumeTiming();
        engine.applyHistory(account, std::chrono::system_clock::now());
    }
    state.counters["stored_messages"] = double(storedMessages);
    state.counters["entering_per_pass"] = double(enteringPerPass);
}
BENCHMARK(BM_HistoryBringingConversationsIn)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace corvane
