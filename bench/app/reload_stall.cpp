// The application's main window over a heavy user's mail (AppBenchDatabase, with the largest
// account's inbox as a 21st Smart Folder: about 83k conversations at 500k messages), that Smart
// Folder shown and the window settled, while the state reloads its snapshot: after nothing
// changed, and after each of ten new messages stored in the shown Smart Folder as a sync stores
// them, each reload waited for until the list has painted the new conversation first. Targets, at
// 100k and 500k:
// - the GUI thread's longest stall under 16 ms (a frame): the widest gap between two turns of a
//   timer that asks for a turn as often as it can, beside the widest over an idle wait as long;
// - the re-read after one new message under 5 % of a cold load (AppSnapshot::load without
//   anything kept) of the same database, timed once in the same run, wall and CPU time both (the
//   loads read on a few threads at once);
// - the resident size after the tenth changed reload within 10 % of that after the first.
#include "app/platform/FakeSingleInstance.h"
#include "app/platform/FakeTrayIcon.h"
#include "app/platform/TerminationRequests.h"
#include "app/state/AppSnapshot.h"
#include "app/state/MainWindows.h"
#include "app/state/WindowNavigation.h"
#include "app/state/WorkerPool.h"
#include "app/ui/mail/ConversationListModel.h"
#include "app/ui/mail/ConversationListView.h"
#include "app/ui/mail/SmartFolderMailColumn.h"
#include "app/ui/shell/CorvaneApp.h"
#include "app/ui/shell/MainWindow.h"
#include "app/ui/shell/MainWindowRoot.h"
#include "app/ui/window/RootView.h"
#include "bench/app/AppBenchDatabase.h"
#include "bench/BenchFigures.h"
#include "bench/BenchVerdict.h"
#include "core/auth/InMemoryTokenStore.h"
#include "core/platform/AllocatorArenas.h"
#include "core/storage/MessageRepository.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UnansweredGmailService.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCoroTask>
#include <QEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;
using bench::BenchMailbox;

constexpr int changedReloads = 10;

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

// The id of the first row each time the list's rows are painted: what the user sees.
class PaintWatcher final : public QObject {
public:
    explicit PaintWatcher(std::function<QString()> firstId) : firstId_(std::move(firstId)) {}
    const QString& paintedFirstId() const { return paintedFirstId_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            paintedFirstId_ = firstId_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<QString()> firstId_;
    QString paintedFirstId_;
};

void abortWith(const char* what) {
    std::fprintf(stderr, "bench-app_reload_stall: %s\n", what);
    std::abort();
}

// Turns the event loop until `done`, without the pauses of QTest::qWaitFor (which sleeps 10 ms
// between looks, a gap the stall probe would count); false after 10 minutes.
template <class Done> bool turnUntil(Done done) {
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Fixture {
    explicit Fixture(int messages) : messageCount(messages) {
        bench::AppBenchDatabase::fill(root(), messageCount, {.inboxFolder = true});
        app = std::make_unique<CorvaneApp>(
            CorvaneApp::Ports{.tray = tray, .singleInstance = singleInstance, .termination = termination},
            CorvaneApp::Options{
                .environment = {.variables = {{"CORVANE_HOME", root().string()},
                                              {"HOME", folder.path().string()}},
                                .gmailFactory =
                                    [](std::shared_ptr<TokenStore>) {
                                        return std::make_shared<testing::UnansweredGmailService>();
                                    }},
                .tokenStore = std::make_shared<InMemoryTokenStore>(),
                .windowCheckDelay = std::chrono::milliseconds(0)});
        state().syncStatus().setIsSyncPaused(true);
        bool launched = false;
        QObject::connect(&app->delegate(), &AppDelegate::launchFinished, [&launched] { launched = true; });
        app->launch();
        if (!QTest::qWaitFor([&] { return launched && window(); }, 600'000)) {
            abortWith("the launch did not show a main window within 10 minutes");
        }
        window()->resize(1280, 720);
        app->navigation().setRequestedMappingId(BenchMailbox::inboxFolderId);
        if (!QTest::qWaitFor([&] { return list() && list()->model()->rowCount() > 0; }, 600'000)) {
            abortWith("the inbox Smart Folder did not show within 10 minutes");
        }
        list()->viewport()->installEventFilter(&paints);
        // What was raised at the launch settles a moment later (a banner comes, the window lays
        // out again): a stall of its own, not a reload's.
        if (!QTest::qWaitFor([&] { return !state().notifications().notificationSettler().nextDeadline(); },
                             600'000)) {
            abortWith("the notifications did not settle within 10 minutes");
        }
        settleWindow();
    }
    ~Fixture() {
        app.reset();
        QApplication::processEvents();
    }

    std::filesystem::path root() const { return folder.path() / "root"; }
    LaunchStatus& state() const { return app->launchStatus(); }
    MainWindow* window() const {
        const auto windows = app->mainWindows().registeredWindows();
        return windows.empty() ? nullptr : qobject_cast<MainWindow*>(windows.front());
    }
    ConversationListView* list() const {
        MainWindow* shown = window();
        SmartFolderMailColumn* column = shown ? shown->root()->rootView()->smartFolderMailColumn() : nullptr;
        return column && column->mapping().id == BenchMailbox::inboxFolderId ? column->list() : nullptr;
    }
    QString firstShownId() const {
        ConversationListView* shown = list();
        return shown && shown->model()->rowCount() > 0
                   ? shown->model()->index(0, 0).data(ConversationListModel::IdRole).toString()
                   : QString();
    }

    // One more message, a conversation of its own, in the shown Smart Folder, stored as a sync
    // stores it; the id its conversation shows under.
    QString storeNewMessage() {
        MessageRecord message;
        message.accountId = BenchMailbox::accountId(0);
        message.messageId = BenchMailbox::gmailId(static_cast<std::uint64_t>(messageCount + added));
        message.threadId = message.messageId;
        message.internalDate = 1'900'000'000 + added;
        message.subject = "A new message";
        message.fromName = "A new sender";
        MessageRepository(state().storage().database()->dbPool())
            .upsert(message, {{message.accountId, message.messageId, "INBOX"}});
        ++added;
        return QString::fromStdString(message.accountId + '\x1f' + message.threadId);
    }

    // Until what the reload left to free on the workers is freed.
    void settle() const { state().workers().pool().waitForDone(); }
    // Lets the window handle what came due while the GUI thread was held (the cold load), and
    // paint it, before anything is measured.
    static void settleWindow() { QTest::qWait(200); }

    int messageCount = 0;
    int added = 0;
    testing::TemporaryDirectory folder;
    PaintWatcher paints{[this] { return firstShownId(); }};
    FakeTrayIcon tray;
    FakeSingleInstance singleInstance;
    FakeTerminationRequests termination;
    std::unique_ptr<CorvaneApp> app;
};

// One scale at a time; the last goes before the application object does.
std::unique_ptr<Fixture>& shownFixture() {
    static std::unique_ptr<Fixture> fixture;
    return fixture;
}

Fixture& fixtureOf(int messageCount) {
    static const testing::TemporaryDirectory settingsFolder;
    static const bool settingsSet = ::setenv("XDG_CONFIG_HOME", settingsFolder.path().c_str(), 1) == 0;
    benchmark::DoNotOptimize(settingsSet);
    auto& fixture = shownFixture();
    if (!fixture || fixture->messageCount != messageCount) {
        fixture.reset();
        fixture = std::make_unique<Fixture>(messageCount);
    }
    return *fixture;
}

// The longest stall of one reload, and how long it took, once `shown` holds.
struct Reload {
    double stallMilliseconds = 0;
    double idleGapMilliseconds = 0;
    bench::Timed took;
};

template <class Shown> Reload reloadUntil(Fixture& fixture, Shown shown) {
    StallProbe probe;
    Reload reload;
    probe.start();
    reload.took = bench::timed([&] {
        QCoro::waitFor(fixture.state().snapshotReads().reload());
        if (!turnUntil(shown)) {
            abortWith("a reload's change did not show within 10 minutes");
        }
    });
    reload.stallMilliseconds = probe.stopMilliseconds();
    probe.start();
    QTest::qWait(static_cast<int>(reload.took.wall * 1000) + 1);
    reload.idleGapMilliseconds = probe.stopMilliseconds();
    return reload;
}

void BM_ReloadStallWithNothingChanged(benchmark::State& benchmarkState) {
    const int messageCount = static_cast<int>(benchmarkState.range(0));
    Fixture& fixture = fixtureOf(messageCount);
    double longestStall = 0;
    double longestIdleGap = 0;
    double reloadSeconds = 0;
    for (auto _ : benchmarkState) {
        const Reload reload = reloadUntil(fixture, [] { return true; });
        fixture.settle();
        longestStall = std::max(longestStall, reload.stallMilliseconds);
        longestIdleGap = std::max(longestIdleGap, reload.idleGapMilliseconds);
        reloadSeconds += reload.took.wall;
        benchmarkState.SetIterationTime(reload.stallMilliseconds / 1000);
    }
    benchmarkState.counters["stored_messages"] = messageCount;
    benchmarkState.counters["shown_conversations"] = fixture.list()->model()->rowCount();
    benchmarkState.counters["longest_stall_ms"] = longestStall;
    benchmarkState.counters["idle_longest_gap_ms"] = longestIdleGap;
    benchmarkState.counters["reload_ms"] =
        reloadSeconds / static_cast<double>(benchmarkState.iterations()) * 1e3;
    benchmarkState.counters["target_ms"] = 16;
    benchmarkState.counters["meets_target"] = longestStall < 16 ? 1 : 0;
}

void BM_ReloadAfterOneNewMessageInTheShownFolder(benchmark::State& benchmarkState) {
    const int messageCount = static_cast<int>(benchmarkState.range(0));
    Fixture& fixture = fixtureOf(messageCount);
    // The reference: a load that keeps nothing, of the same database, on a thread of its own as
    // the application loads on its workers, and freed there before the reloads.
    fixture.settle();
    bench::Timed coldLoad;
    std::thread([&] {
        std::optional<AppSnapshot> snapshot;
        coldLoad = bench::timed([&] {
            snapshot = AppSnapshot::load(*fixture.state().storage().database(),
                                         fixture.state().storage().storagePaths());
        });
    }).join();
    Fixture::settleWindow();
    double longestStall = 0;
    double longestIdleGap = 0;
    bench::Timed reloads;
    double firstResident = 0;
    double lastResident = 0;
    for (auto _ : benchmarkState) {
        const QString added = fixture.storeNewMessage();
        // Until painted: the relayout and the painting that follow a new row stall the window too.
        const Reload reload = reloadUntil(fixture, [&] { return fixture.paints.paintedFirstId() == added; });
        fixture.settle();
        lastResident = static_cast<double>(bench::statusKilobytes("VmRSS")) / 1024.0;
        firstResident = firstResident > 0 ? firstResident : lastResident;
        longestStall = std::max(longestStall, reload.stallMilliseconds);
        longestIdleGap = std::max(longestIdleGap, reload.idleGapMilliseconds);
        reloads.wall += reload.took.wall;
        reloads.cpu += reload.took.cpu;
        benchmarkState.SetIterationTime(reload.stallMilliseconds / 1000);
    }
    const double iterations = static_cast<double>(benchmarkState.iterations());
    const double reloadMilliseconds = reloads.wall / iterations * 1e3;
    const double reloadCpuMilliseconds = reloads.cpu / iterations * 1e3;
    const double share = reloadMilliseconds / (coldLoad.wall * 1e3);
    const double cpuShare = reloadCpuMilliseconds / (coldLoad.cpu * 1e3);
    const double growth = firstResident > 0 ? lastResident / firstResident - 1 : 0;
    auto& counters = benchmarkState.counters;
    counters["stored_messages"] = messageCount;
    counters["shown_conversations"] = fixture.list()->model()->rowCount();
    counters["longest_stall_ms"] = longestStall;
    counters["idle_longest_gap_ms"] = longestIdleGap;
    counters["stall_target_ms"] = 16;
    counters["reload_ms"] = reloadMilliseconds;
    counters["reload_cpu_ms"] = reloadCpuMilliseconds;
    counters["cold_load_ms"] = coldLoad.wall * 1e3;
    counters["cold_load_cpu_ms"] = coldLoad.cpu * 1e3;
    counters["reload_share_of_cold_load"] = share;
    counters["reload_cpu_share_of_cold_load"] = cpuShare;
    counters["share_target"] = 0.05;
    counters["first_resident_MB"] = firstResident;
    counters["last_resident_MB"] = lastResident;
    counters["resident_growth"] = growth;
    counters["growth_target"] = 0.10;
    counters["meets_target"] = longestStall < 16 && share < 0.05 && cpuShare < 0.05 && growth <= 0.10 ? 1 : 0;
}

const bool registered = [] {
    for (const int messages : {100'000, 500'000}) {
        benchmark::RegisterBenchmark("BM_ReloadStallWithNothingChanged", BM_ReloadStallWithNothingChanged)
            ->Arg(messages)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark("BM_ReloadAfterOneNewMessageInTheShownFolder",
                                     BM_ReloadAfterOneNewMessageInTheShownFolder)
            ->Arg(messages)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(changedReloads);
    }
    return true;
}();

} // namespace

int main(int argc, char** argv) {
    // As the application's main does.
    boundAllocatorArenas();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int verdict = bench::runBenchmarks(argc, argv);
    shownFixture().reset();
    return verdict;
}
