// History passes over an account with 100,000 stored messages, Gmail answering in-process, so
// the figures are the engine's and the database's own cost:
// - a delta that brings 400 conversations into a Smart Folder: each entering conversation is
//   looked up among the stored ones, fetched and stored whole. Target: under 1 s a pass.
// - a delta of 10,000 changes stopped half-way through: the pass ends within 1 s of the stop,
//   reported beside the whole delta's time.
#include "bench/BenchFigures.h"
#include "core/base/CancellationError.h"
#include "core/gmail/GmailMessageRecords.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/sync/GmailSyncEngine.h"
#include "tests/support/StorageTestDatabase.h"
#include "tests/support/UnansweredGmailService.h"

#include <benchmark/benchmark.h>

#include <future>
#include <map>
#include <memory>
#include <thread>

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

// Every other stored conversation carries the Smart Folder's label.
void storeMailbox(const testing::StorageTestDatabase& storage) {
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
}

AccountRecord accountAtCursor(const testing::StorageTestDatabase& storage) {
    AccountRepository(storage.pool()).updateHistoryCursor("acct", "1000", 100);
    return *AccountRepository(storage.pool()).fetch("acct");
}

void BM_HistoryBringingConversationsIn(benchmark::State& state) {
    testing::StorageTestDatabase storage;
    storeMailbox(storage);
    auto gmail = std::make_shared<EnteringMailbox>();
    const GmailSyncEngine engine(storage.pool(), gmail);

    int pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        gmail->startPass(pass++);
        const AccountRecord account = accountAtCursor(storage);
        state.ResumeTiming();
        engine.applyHistory(account, std::chrono::system_clock::now());
    }
    state.counters["stored_messages"] = double(storedMessages);
    state.counters["entering_per_pass"] = double(enteringPerPass);
}
BENCHMARK(BM_HistoryBringingConversationsIn)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A day of a busy mailbox: 10,000 changed messages, most of them read or starred in place, one in
// twenty a reply in a conversation the Smart Folder follows, one in fifty deleted.
class BusyMailbox final : public testing::UnansweredGmailService {
public:
    static constexpr int changes = 10'000;

    BusyMailbox() {
        delta_.historyId = "2000";
        for (int i = 0; i < changes; ++i) {
            const int thread = (i * 7) % (storedMessages / messagesPerThread);
            if (i % 50 == 0) {
                delta_.removedMessageIds.push_back(message(thread, i % messagesPerThread, {}).id);
            } else if (i % 20 == 0) {
                delta_.added.push_back(message(thread - thread % 2, messagesPerThread + i, {"Label_Rule"}));
            } else {
                delta_.added.push_back(message(thread, i % messagesPerThread, {"INBOX", "STARRED"}));
            }
        }
    }
    GmailHistoryDelta history(const std::string&, const std::string&, std::stop_token) override {
        return delta_;
    }

private:
    GmailHistoryDelta delta_;
};

void BM_StopDuringALargeDelta(benchmark::State& state) {
    testing::StorageTestDatabase storage;
    storeMailbox(storage);
    const GmailSyncEngine engine(storage.pool(), std::make_shared<BusyMailbox>());
    bench::FigureTimes times;
    int completedBeforeTheStop = 0;
    for (auto _ : state) {
        const double deltaSeconds = bench::secondsOf(
            [&] { engine.applyHistory(accountAtCursor(storage), std::chrono::system_clock::now()); });

        // The same delta again, stopped half-way through its time.
        const AccountRecord account = accountAtCursor(storage);
        std::stop_source stop;
        std::promise<std::chrono::steady_clock::time_point> ended;
        std::jthread pass([&] {
            try {
                engine.applyHistory(account, std::chrono::system_clock::now(), stop.get_token());
                ++completedBeforeTheStop;
            } catch (const CancellationError&) {
            }
            ended.set_value(std::chrono::steady_clock::now());
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(deltaSeconds / 2));
        const auto stopped = std::chrono::steady_clock::now();
        stop.request_stop();
        const auto end = ended.get_future().get();
        times.add(state, deltaSeconds, std::max(0.0, std::chrono::duration<double>(end - stopped).count()));
    }
    times.report(state, "delta", 1000, 0);
    state.counters["changes"] = double(BusyMailbox::changes);
    state.counters["completed_before_the_stop"] = completedBeforeTheStop;
}
BENCHMARK(BM_StopDuringALargeDelta)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
} // namespace corvane
