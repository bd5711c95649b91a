// From process start to the main window, over a heavy user's database: each iteration starts
// this program afresh as a child that builds the application as main() does and reports when
// its main window was shown and when storage was ready with the first snapshot published.
// 10k to 200k messages. Targets: under 1 s to the window; the first snapshot published under 1 s
// at 200k.
#include "app/platform/FakeSingleInstance.h"
#include "app/platform/FakeTrayIcon.h"
#include "app/platform/TerminationRequests.h"
#include "app/state/MainWindows.h"
#include "app/ui/shell/CorvaneApp.h"
#include "bench/app/AppBenchDatabase.h"
#include "bench/BenchVerdict.h"
#include "core/auth/InMemoryTokenStore.h"
#include "core/platform/AllocatorArenas.h"
#include "tests/support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using namespace corvane;

std::int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int runChild(int argc, char** argv, const char* root) {
    boundAllocatorArenas();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    FakeTrayIcon tray;
    FakeSingleInstance singleInstance;
    FakeTerminationRequests termination;
    CorvaneApp app({.tray = tray, .singleInstance = singleInstance, .termination = termination},
                   {.environment = {.variables = {{"CORVANE_HOME", root}}},
                    .tokenStore = std::make_shared<InMemoryTokenStore>()});
    std::int64_t shownAt = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto windows = app.mainWindows().registeredWindows();
        auto* window = windows.empty() ? nullptr : qobject_cast<QWidget*>(windows.front());
        if (!shownAt && window && window->windowHandle() && window->windowHandle()->isExposed()) {
            shownAt = nowMilliseconds();
        }
    });
    watch.start(0);
    QObject::connect(&app.delegate(), &AppDelegate::launchFinished, [&] {
        std::printf("window %lld\nready %lld\n", static_cast<long long>(shownAt),
                    static_cast<long long>(nowMilliseconds()));
        std::fflush(stdout);
        QCoreApplication::exit(app.launchStatus().storage().storagePhase().isReady() ? 0 : 1);
    });
    app.launch();
    return QApplication::exec();
}

void BM_ProcessStartToMainWindow(benchmark::State& state) {
    static testing::TemporaryDirectory folder;
    const int messageCount = static_cast<int>(state.range(0));
    const auto root = folder.path() / ("root-" + std::to_string(messageCount));
    bench::AppBenchDatabase::fill(root, messageCount);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((folder.path() / "config").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder.path().string()));

    double windowTotal = 0;
    double readyTotal = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(environment);
        const std::int64_t startedAt = nowMilliseconds();
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child", QString::fromStdString(root.string())});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            state.SkipWithError("the child did not reach a ready main window");
            return;
        }
        long long window = 0;
        long long ready = 0;
        std::sscanf(child.readAllStandardOutput().constData(), "window %lld\nready %lld", &window, &ready);
        state.SetIterationTime(static_cast<double>(window - startedAt) / 1000.0);
        windowTotal += static_cast<double>(window - startedAt);
        readyTotal += static_cast<double>(ready - startedAt);
    }
    const double toReady = readyTotal / static_cast<double>(state.iterations());
    state.SetComplexityN(messageCount);
    state.counters["to_ready_ms"] = toReady;
    state.counters["window_target_ms"] = 1000;
    // The first snapshot published after start, at a very heavy user's size.
    state.counters["to_ready_target_ms"] = messageCount == 200'000 ? 1000 : 0;
    state.counters["meets_target"] = windowTotal / static_cast<double>(state.iterations()) < 1000 &&
                                             (messageCount != 200'000 || toReady < 1000)
                                         ? 1
                                         : 0;
}

BENCHMARK(BM_ProcessStartToMainWindow)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        return runChild(argc, argv, argv[2]);
    }
    QCoreApplication application(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
