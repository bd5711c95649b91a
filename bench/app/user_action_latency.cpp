// How long a user action (one storage read through the worker pool, as "Remove downloads" or a
// Smart Folder save makes) takes to answer on a 2-core machine while Corvane waits. The process is
// pinned to two cores, so the pool has the two threads such a machine gives it.
//
// BM_UserActionDuringSyncAndSignIn: two Gmail syncs whose requests a loopback Gmail stand-in
// answers only after two seconds, and a sign-in whose loopback listener waits for a browser that
// never comes. Arg 0 runs the waits on the user actions' threads (as one pool did), arg 1 on the
// waiting lane.
//
// BM_UserActionWhileGmailIsSlow: the application's own Gmail waits of a session, each started
// through the code that makes it, against the Gmail stand-in answering after the argument's
// milliseconds (1 s, 5 s): a label refresh, the label counts of the account pane and of the
// editor's picker, a rule preview and a conversation's two message fetches. The action is timed
// once every wait has reached Gmail; its reference is the same action timed just before, with
// nothing waiting. Target: under 100 ms.
#include "app/actions/AccountActions.h"
#include "app/actions/UserActions.h"
#include "app/state/AppSettings.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "app/ui/conversation/ThreadGmailMessages.h"
#include "app/ui/mail/GmailRulePreviewSource.h"
#include "bench/BenchVerdict.h"
#include "core/auth/InMemoryTokenStore.h"
#include "core/auth/LoopbackRedirectServer.h"
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/RealGmailService.h"
#include "core/platform/HttpClient.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/SettingRepository.h"
#include "tests/support/GmailTestServer.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ManualClock.h"
#include "tests/support/StorageTestDatabase.h"
#include "tests/support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QTest>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace corvane;
using namespace std::chrono_literals;

constexpr auto gmailAnswerDelay = 2000ms;

void pinToTwoCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof two, &two);
}

template <class Work> QCoro::Task<> onLane(WorkerPool& workers, bool ownLane, Work work) {
    if (ownLane) {
        co_await workers.runWaiting(std::move(work));
    } else {
        co_await workers.run(std::move(work));
    }
}

void BM_UserActionDuringSyncAndSignIn(benchmark::State& state) {
    const bool ownLane = state.range(0) == 1;
    testing::StorageTestDatabase db;
    SettingRepository(db.pool()).set("x", "probe");
    testing::LoopbackHttpServer gmail([](const testing::LoopbackRequest&) {
        auto response = testing::LoopbackResponse::json(200, R"({"historyId":"1"})");
        response.delay = gmailAnswerDelay;
        return response;
    });
    for (auto _ : state) {
        WorkerPool workers;
        auto signIn = std::make_shared<LoopbackRedirectServer>();
        signIn->start();
        std::vector<QCoro::Task<>> waiting;
        waiting.push_back(onLane(workers, ownLane, [signIn] {
            try {
                signIn->nextRedirectResult(300s, std::make_exception_ptr(std::runtime_error("timed out")));
            } catch (const std::exception&) {
            }
        }));
        for (int sync = 0; sync < 2; ++sync) {
            waiting.push_back(onLane(
                workers, ownLane, [url = gmail.url("gmail/v1/users/me/history")] { HttpClient().get(url); }));
        }
        const auto started = std::chrono::steady_clock::now();
        const auto value = QCoro::waitFor(
            workers.run([pool = db.pool()] { return SettingRepository(pool).value("probe"); }));
        const auto latency = std::chrono::steady_clock::now() - started;
        benchmark::DoNotOptimize(value);
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        state.counters["latency_ms"] = std::chrono::duration<double, std::milli>(latency).count();
        signIn->stop();
        for (auto& task : waiting) {
            QCoro::waitFor(std::move(task));
        }
    }
    state.counters["pool_threads"] = QThread::idealThreadCount();
}
BENCHMARK(BM_UserActionDuringSyncAndSignIn)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

struct HalfRandom final : GmailAPIRandomSource {
    double nextUnitInterval() override { return 0.5; }
};

// A started application state over a fresh storage root with one connected account, whose Gmail
// is the stand-in on loopback (one attempt per request, as a slow answer is no failure).
struct SlowGmailSession {
    SlowGmailSession() {
        gmail.addLabel("INBOX", "INBOX", "system");
        gmail.addLabel("Label_Receipts", "Receipts");
        for (const char* id : {"m1", "m2"}) {
            testing::TestMailMessage message;
            message.id = id;
            message.threadId = "t1";
            message.labelIds = {"INBOX", "Label_Receipts"};
            message.subject = "Receipt";
            message.textBody = "Thank you for your order.";
            gmail.putMessage(message);
        }
        LaunchEnvironment environment{
            .variables = {{"CORVANE_HOME", (folder.path() / "root").string()},
                          {"HOME", folder.path().string()}},
            .clock = &clock,
            .gmailFactory = [this](std::shared_ptr<TokenStore>) { return service; }};
        state = std::make_unique<LaunchStatus>(settings, workers, std::make_shared<InMemoryTokenStore>(),
                                               environment);
        userActions(*state);
        state->syncStatus().setIsSyncPaused(true);
        QCoro::waitFor(state->launchWork().start());
        AccountRepository(state->storage().database()->dbPool()).upsert(account);
        QCoro::waitFor(state->snapshotReads().refreshSnapshot());
        SettingRepository(state->storage().database()->dbPool()).set("x", "probe");
    }
    ~SlowGmailSession() { workers.drain(); }

    // One storage read on the user actions' lane; its seconds.
    double userAction() {
        const auto started = std::chrono::steady_clock::now();
        auto value = QCoro::waitFor(workers.run([pool = state->storage().database()->dbPool()] {
            return SettingRepository(pool).value("probe");
        }));
        benchmark::DoNotOptimize(value);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    testing::TemporaryDirectory folder;
    testing::GmailTestServer gmail{"ada@example.com"};
    FixedTokenProvider tokens{"bench-token"};
    HalfRandom random;
    GmailAPIClient client{tokens,
                          HttpClient::shared(),
                          gmail.baseURL(),
                          GmailAPIRetryPolicy{1, 0.0, 0.0},
                          SystemClock::shared(),
                          random};
    std::shared_ptr<GmailService> service = std::make_shared<RealGmailService>(
        std::shared_ptr<const GmailAPIClient>(&client, [](const GmailAPIClient*) {}));
    testing::ManualClock clock;
    AppSettings settings;
    WorkerPool workers;
    std::unique_ptr<LaunchStatus> state;
    const AccountRecord account{"ada@example.com", "ada@example.com", "google:ada@example.com",
                                std::nullopt,      1'700'000'000,     1'700'000'000,
                                std::nullopt};
};

void BM_UserActionWhileGmailIsSlow(benchmark::State& state) {
    SlowGmailSession session;
    session.gmail.setDelay(std::chrono::milliseconds(state.range(0)));
    const std::vector<std::string> labelIds{"INBOX", "Label_Receipts"};
    const MappingRule::Tokens rule{MappingRuleToken::label("Label_Receipts", session.account.id)};
    const std::vector<LabelRecord> labels{
        {session.account.id, "Label_Receipts", "Receipts", "user", std::nullopt}};
    double referenceSeconds = 0;
    for (auto _ : state) {
        // Counts are kept for five minutes; each iteration asks Gmail afresh.
        session.clock.advance(std::chrono::hours(1));
        session.gmail.clearCounts();
        referenceSeconds += session.userAction();

        std::vector<QCoro::Task<>> waits;
        waits.push_back(accountActions(*session.state).refreshLabels(std::vector{session.account}));
        for (int caller = 0; caller < 2; ++caller) {
            waits.push_back([](QCoro::Task<std::map<std::string, std::int64_t>> counting) -> QCoro::Task<> {
                co_await std::move(counting);
            }(session.state->signIn().labelThreadCounts(session.account.id, labelIds)));
        }
        GmailRulePreviewSource preview(*session.state);
        bool previewed = false;
        preview.preview(rule, labels, 10, {}, [&previewed](RulePreviewSource::Answer) { previewed = true; });
        ThreadGmailMessages conversation(session.service, session.workers);
        for (const char* id : {"m1", "m2"}) {
            MessageRecord message;
            message.accountId = session.account.id;
            message.messageId = id;
            message.threadId = "t1";
            waits.push_back([](QCoro::Task<ThreadGmailMessages::SharedMessage> fetching) -> QCoro::Task<> {
                co_await std::move(fetching);
            }(conversation.fullMessage(message)));
        }
        // Every wait has reached Gmail and holds its thread until Gmail answers.
        for (const auto& [kind, count] : std::vector<std::pair<std::string, std::size_t>>{
                 {"labels", 1}, {"label", 2}, {"threads.list", 1}, {"messages.get", 2}}) {
            if (!session.gmail.waitForRequestsFor(kind, count, std::chrono::seconds(60))) {
                state.SkipWithError(("Gmail never saw " + kind).c_str());
                return;
            }
        }
        const double seconds = session.userAction();
        state.SetIterationTime(seconds);
        state.counters["latency_ms"] = seconds * 1000;

        for (auto& wait : waits) {
            QCoro::waitFor(std::move(wait));
        }
        if (!QTest::qWaitFor([&] { return previewed; }, 60'000)) {
            state.SkipWithError("the preview never answered");
            return;
        }
    }
    state.counters["reference_ms"] =
        benchmark::Counter(referenceSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["gmail_answer_ms"] = static_cast<double>(state.range(0));
    state.counters["pool_threads"] = QThread::idealThreadCount();
}
BENCHMARK(BM_UserActionWhileGmailIsSlow)
    ->Arg(1000)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    pinToTwoCores();
    // The application state's settings go to a folder of this run, not the user's.
    const corvane::testing::TemporaryDirectory config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    QCoreApplication application(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
