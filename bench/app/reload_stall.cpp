// How long the GUI thread stalls while the application state reloads its snapshot, over a heavy
// user's mail (AppBenchDatabase) at 100k and 500k messages: a timer on the GUI thread notes the
// longest gap between its turns while a reload runs and is published, after nothing changed and
// after one new message in one Smart Folder (which makes every Smart Folder's selection be read
// again). Target: the longest stall under 16 ms (a frame); its reference is the longest gap of the
// same timer over an idle wait as long as the reload, in the same iterations, and the whole
// reload's wall time is reported beside it.
#include "app/state/AppSettings.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "bench/app/AppBenchDatabase.h"
#include "bench/BenchFigures.h"
#include "core/auth/InMemoryTokenStore.h"
#include "core/platform/AllocatorArenas.h"
#include "core/storage/MessageRepository.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UnansweredGmailService.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoroTask>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

// The longest time between two turns of a timer that asks for a turn as often as it can.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        longest_ = {};
        last_ = Clock::now();
        timer_.start(0);
    }
    double stopMilliseconds() {
        timer_.stop();
        longest_ = std::max(longest_, Clock::now() - last_);
        return std::chrono::duration<double, std::milli>(longest_).count();
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

struct Fixture {
    explicit Fixture(int messages) : messageCount(messages) {
        bench::AppBenchDatabase::fill(folder.path() / "root", messageCount);
        LaunchEnvironment environment{.variables = {{"CORVANE_HOME", (folder.path() / "root").string()},
                                                    {"HOME", folder.path().string()}},
                                      .clock = &clock,
                                      .gmailFactory = [](std::shared_ptr<TokenStore>) {
                                          return std::make_shared<testing::UnansweredGmailService>();
                                      }};
        state = std::make_unique<LaunchStatus>(settings, workers, std::make_shared<InMemoryTokenStore>(),
                                               environment);
        state->syncStatus().setIsSyncPaused(true);
        QCoro::waitFor(state->start());
        if (!QTest::qWaitFor([&] { return state->sync().isStarted(); }, 600'000)) {
            std::fprintf(stderr, "bench-app_reload_stall: the launch did not end within 10 minutes\n");
            std::abort();
        }
    }
    ~Fixture() {
        state.reset();
        workers.drain();
    }

    // One more message in the first Smart Folder's first label.
    void storeNewMessage() {
        MessageRecord message;
        message.accountId = bench::BenchMailbox::accountId(0);
        message.messageId = bench::BenchMailbox::gmailId(static_cast<std::uint64_t>(messageCount + added));
        message.threadId = message.messageId;
        message.internalDate = 1'900'000'000 + added;
        message.subject = "A new message";
        MessageRepository(state->storage().database()->dbPool())
            .upsert(message, {{message.accountId, message.messageId, "Label_0"}});
        ++added;
    }

    int messageCount = 0;
    int added = 0;
    testing::TemporaryDirectory folder;
    testing::ManualClock clock;
    AppSettings settings;
    WorkerPool workers;
    std::unique_ptr<LaunchStatus> state;
};

Fixture& fixtureOf(int messageCount) {
    static int argc = 1;
    static char name[] = "bench-app_reload_stall";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const testing::TemporaryDirectory settingsFolder;
    static const bool settingsSet = ::setenv("XDG_CONFIG_HOME", settingsFolder.path().c_str(), 1) == 0;
    static const bool arenasBounded = (boundAllocatorArenas(), true);
    benchmark::DoNotOptimize(settingsSet && arenasBounded);
    static std::unique_ptr<Fixture> fixture;
    if (!fixture || fixture->messageCount != messageCount) {
        fixture.reset();
        fixture = std::make_unique<Fixture>(messageCount);
    }
    return *fixture;
}

void measureReloads(benchmark::State& benchmarkState, bool withNewMessage) {
    const int messageCount = static_cast<int>(benchmarkState.range(0));
    Fixture& fixture = fixtureOf(messageCount);
    StallProbe probe;
    double longestStall = 0;
    double longestIdleGap = 0;
    double reloadSeconds = 0;
    for (auto _ : benchmarkState) {
        if (withNewMessage) {
            fixture.storeNewMessage();
        }
        probe.start();
        const double seconds = bench::secondsOf([&] { QCoro::waitFor(fixture.state->reload()); });
        // The replaced lists are freed on a worker meanwhile; the stall is the GUI thread's.
        const double stall = probe.stopMilliseconds();
        probe.start();
        QTest::qWait(static_cast<int>(seconds * 1000) + 1);
        const double idle = probe.stopMilliseconds();
        longestStall = std::max(longestStall, stall);
        longestIdleGap = std::max(longestIdleGap, idle);
        reloadSeconds += seconds;
        benchmarkState.SetIterationTime(stall / 1000);
    }
    const double iterations = static_cast<double>(benchmarkState.iterations());
    benchmarkState.counters["stored_messages"] = messageCount;
    benchmarkState.counters["longest_stall_ms"] = longestStall;
    benchmarkState.counters["idle_longest_gap_ms"] = longestIdleGap;
    benchmarkState.counters["reload_ms"] = reloadSeconds / iterations * 1e3;
    benchmarkState.counters["target_ms"] = 16;
    benchmarkState.counters["meets_target"] = longestStall < 16 ? 1 : 0;
}

void BM_ReloadStallWithNothingChanged(benchmark::State& state) {
    measureReloads(state, false);
}

void BM_ReloadStallAfterOneNewMessage(benchmark::State& state) {
    measureReloads(state, true);
}

const bool registered = [] {
    for (const int messages : {100'000, 500'000}) {
        for (const auto& [name, function] :
             {std::pair{"BM_ReloadStallWithNothingChanged", &BM_ReloadStallWithNothingChanged},
              std::pair{"BM_ReloadStallAfterOneNewMessage", &BM_ReloadStallAfterOneNewMessage}}) {
            benchmark::RegisterBenchmark(name, function)
                ->Arg(messages)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(5);
        }
    }
    return true;
}();

} // namespace
