// How long a user action (one storage read through the worker pool, as "Remove downloads" or a
// Smart Folder save makes) takes to answer on a 2-core machine while Corvane waits: two Gmail
// syncs whose requests a loopback Gmail stand-in answers only after two seconds, and a sign-in
// whose loopback listener waits for a browser that never comes. The process is pinned to two
// cores, so the pool has the two threads such a machine gives it. Arg 0 runs the waits on the
// user actions' threads (as one pool did), arg 1 on the waiting lane.
#include "app/state/WorkerPool.h"
#include "core/auth/LoopbackRedirectServer.h"
#include "core/platform/HttpClient.h"
#include "core/storage/SettingRepository.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/StorageTestDatabase.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCoroTask>

#include <sched.h>

#include <chrono>
#include <cstdio>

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

} // namespace

int main(int argc, char** argv) {
    pinToTwoCores();
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
