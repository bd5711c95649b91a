// A full sync of a large mailbox from a loopback Gmail that answers in 5 ms and enforces the
// per-user quota as Gmail does, measured against the quota's ceiling.
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/RealGmailService.h"
#include "core/platform/HttpClient.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/sync/GmailSyncEngine.h"
#include "tests/support/GmailTestServer.h"
#include "tests/support/StorageTestDatabase.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace corvane {
namespace {

constexpr int messageCount = 20'000;
constexpr int messagesPerThread = 5;
constexpr double quotaUnitsPerSecond = 250.0;

void BM_FullSyncUnderQuota(benchmark::State& state) {
    for (auto _ : state) {
        testing::StorageTestDatabase storage;
        testing::GmailTestServer server;
        server.addLabel("Label_Big", "Big");
        for (int i = 0; i < messageCount; ++i) {
            testing::TestMailMessage message;
            message.id = "m" + std::to_string(i);
            message.threadId = "t" + std::to_string(i / messagesPerThread);
            message.labelIds = {"Label_Big"};
            message.internalDateMs = (1'600'000'000LL + i) * 1000;
            message.from = "Sender <s@example.com>";
            message.subject = "Message " + std::to_string(i);
            server.putMessage(std::move(message));
        }
        server.setDelay(std::chrono::milliseconds{5});
        server.setQuota(testing::GmailTestServer::Quota{quotaUnitsPerSecond, quotaUnitsPerSecond});

        const AccountRecord account = testing::account("acct", "me@example.com");
        AccountRepository(storage.pool()).upsert(account);
        MappingRepository(storage.pool())
            .upsert(testing::mapping("big", testing::labelRule({{"acct", "Label_Big"}}), "Big"));

        FixedTokenProvider tokens("bench-token");
        GmailQuotaPacer pacer(GmailQuotaPacer::Quota{}, SystemClock::shared());
        GmailAPIClient client(tokens, HttpClient::shared(), server.baseURL(), GmailAPIRetryPolicy::standard(),
                              SystemClock::shared(), SystemGmailAPIRandomSource::shared(),
                              state.range(0) != 0 ? &pacer : nullptr);
        auto gmail =
            std::make_shared<RealGmailService>(std::shared_ptr<const GmailAPIClient>(&client, [](auto*) {}));
        const GmailSyncEngine engine(storage.pool(), gmail);

        server.clearCounts();
        const auto started = std::chrono::steady_clock::now();
        bool completed = true;
        try {
            engine.initialSync(account, std::chrono::system_clock::now());
        } catch (const std::exception& error) {
            completed = false;
            state.SetLabel(std::string("failed: ") + error.what());
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        const double pages = std::ceil(double(messageCount) / 50.0);
        const double threads = double(messageCount) / messagesPerThread;
        const double units = 1 + pages * 5 + threads * 10;
        const double ceiling = messageCount / (units / quotaUnitsPerSecond);
        const double achieved = completed ? messageCount / seconds : 0.0;

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["messages_per_s"] = achieved;
        state.counters["ceiling_per_s"] = ceiling;
        state.counters["of_ceiling_pct"] = 100.0 * achieved / ceiling;
        state.counters["rate_limited_429"] = double(server.rateLimitedAnswers());
        state.counters["requests"] = double(server.totalRequests());
        state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
        state.counters["completed"] = completed ? 1 : 0;
    }
}
// Argument 0: the client's retries alone; 1: requests paced to the account's quota.
BENCHMARK(BM_FullSyncUnderQuota)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace corvane
