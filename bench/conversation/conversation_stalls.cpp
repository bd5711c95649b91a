// The longest stall of the GUI thread (the widest gap between two beats of a 1 ms heartbeat
// timer) while a conversation window opens hostile mail and switches view modes (target: under
// 100 ms each), "Show All Messages" on 120 messages scrolled through from top to bottom, with
// the engine processes it needs (every process below this one) and their memory, and "Fold
// Earlier Messages" on those 120 open messages, which ends their views and web views.
#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/ThreadMessageView.h"
#include "app/ui/conversation/ThreadWindow.h"
#include "tests/app/ui/conversation/ConversationTestSupport.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <functional>

namespace {

using corvane::FittingMessageWebView;
using corvane::ThreadMessageView;
using corvane::ThreadViewMode;
using corvane::ThreadWindow;
using corvane::testing::ConversationFixture;

const std::int64_t january = 1704103200;

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

std::string htmlFile(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
}

// Beats every millisecond on the GUI thread and keeps the widest gap.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    qint64 stop() {
        timer_.stop();
        return std::max(longest_, clock_.elapsed());
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Runs the event loop until `done` or 60 s.
bool runUntil(const std::function<bool()>& done) {
    return corvane::testing::runUntil(done, 60000);
}

bool shown(ThreadWindow& window, ThreadViewMode mode) {
    for (ThreadMessageView* view : window.messageViews()) {
        if (view->load().state == corvane::MessageFileLoad::State::loading) {
            return false;
        }
        if (!view->isExpanded()) {
            continue;
        }
        if (mode == ThreadViewMode::raw) {
            if (!view->rawTextView() || !view->rawTextView()->isVisible()) {
                return false;
            }
        } else if (!view->bodyWebView() || !view->bodyWebView()->isVisible() ||
                   view->bodyWebView()->contentHeight() == FittingMessageWebView::initialContentHeight) {
            return false;
        }
    }
    return true;
}

struct Case {
    const char* name;
    std::function<void(ConversationFixture&)> arrange;
    bool showAll = false;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"tall",
         [](ConversationFixture& fixture) {
             fixture.addMessage("m1", "Tall", "t@example.com", january,
                                htmlFile("<div style=\"height:1000000px\">top</div>"), "html");
         }},
        {"brackets_60k",
         [](ConversationFixture& fixture) {
             fixture.addMessage("m1", "B", "b@example.com", january, repeated("![", 60 * 1024));
             fixture.addMessage("m2", "B", "b@example.com", january + 60, repeated("![", 60 * 1024));
         }},
        {"comments_60k",
         [](ConversationFixture& fixture) {
             fixture.addMessage("m1", "C", "c@example.com", january, repeated("<!--", 60 * 1024));
             fixture.addMessage("m2", "C", "c@example.com", january + 60, repeated("<!--", 60 * 1024));
         }},
        {"three_megabytes",
         [](ConversationFixture& fixture) {
             fixture.addMessage(
                 "m1", "Big", "big@example.com", january,
                 repeated("A line of a very large message file, with some words in it.\n", 3 << 20));
         }},
        {"forty_attachments",
         [](ConversationFixture& fixture) {
             std::string text = "---\nattachments:\n";
             for (int index = 0; index < 40; ++index) {
                 text += "  - ../attachments/t1/" + repeated("long%20name%20", 20) + std::to_string(index) +
                         ".pdf (application/pdf, 1200 bytes)\n";
             }
             fixture.addMessage("m1", "Files", "f@example.com", january, text + "---\nForty files.\n");
         }},
    };
    return all;
}

// Opens the case in Rendered mode, switches to Raw and back; the longest stall of all three.
void BM_LongestStall(benchmark::State& state) {
    const Case& hostile = cases().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(hostile.name);
    qint64 longest = 0;
    for (auto _ : state) {
        ConversationFixture fixture;
        hostile.arrange(fixture);
        fixture.publish();
        fixture.windows->mode().setMode(ThreadViewMode::rendered);
        Heartbeat beat;
        beat.start();
        ThreadWindow* window = fixture.open();
        const bool opened = runUntil([&] { return shown(*window, ThreadViewMode::rendered); });
        fixture.windows->mode().setMode(ThreadViewMode::raw);
        const bool raw = runUntil([&] { return shown(*window, ThreadViewMode::raw); });
        fixture.windows->mode().setMode(ThreadViewMode::rendered);
        const bool back = runUntil([&] { return shown(*window, ThreadViewMode::rendered); });
        longest = std::max(longest, beat.stop());
        if (!opened || !raw || !back) {
            state.SkipWithError("a mode never showed");
            break;
        }
        window->close();
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_LongestStall)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(2);

// A thread of 120 short Markdown messages, opened in Rendered mode.
ThreadWindow* openLongThread(ConversationFixture& fixture) {
    for (int index = 0; index < 120; ++index) {
        fixture.addMessage("m" + std::to_string(index), "Sender " + std::to_string(index % 7),
                           "s@example.com", january + index * 60,
                           "Message " + std::to_string(index) +
                               "\n\nSome **text** and [a link](https://e.com).\n");
    }
    fixture.publish();
    fixture.windows->mode().setMode(ThreadViewMode::rendered);
    return fixture.open();
}

void BM_ShowAllOf120Messages(benchmark::State& state) {
    qint64 longest = 0;
    corvane::testing::EngineProcesses processes;
    for (auto _ : state) {
        ConversationFixture fixture;
        ThreadWindow* window = openLongThread(fixture);
        if (!runUntil([&] { return shown(*window, ThreadViewMode::rendered); })) {
            state.SkipWithError("the conversation never showed");
            break;
        }
        Heartbeat beat;
        beat.start();
        window->toggleAll();
        bool all = runUntil([&] { return ConversationFixture::pagesInViewShown(*window); });
        // Then down the whole thread a screenful at a time, each stop showing its pages.
        QScrollBar* bar = window->scrollArea()->verticalScrollBar();
        while (all && bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + bar->pageStep());
            all = runUntil([&] { return ConversationFixture::pagesInViewShown(*window); });
        }
        all = all && runUntil([&] { return shown(*window, ThreadViewMode::rendered); });
        longest = std::max(longest, beat.stop());
        processes = corvane::testing::engineProcesses();
        if (!all) {
            state.SkipWithError("not every message showed");
            break;
        }
        window->close();
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
    state.counters["engine_processes"] = processes.descendants;
    state.counters["renderers"] = processes.renderers;
    state.counters["engine_PSS_MiB"] = processes.descendantsMiB;
    state.counters["own_PSS_MiB"] = processes.ownMiB;
}
BENCHMARK(BM_ShowAllOf120Messages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FoldEarlierOf120OpenMessages(benchmark::State& state) {
    qint64 longest = 0;
    for (auto _ : state) {
        ConversationFixture fixture;
        ThreadWindow* window = openLongThread(fixture);
        window->toggleAll();
        // Every message open with its page: each one folded away has a web view to end.
        if (!fixture.showEveryPage(*window)) {
            state.SkipWithError("not every message showed");
            break;
        }
        const std::size_t views = window->messageViews().size();
        Heartbeat beat;
        beat.start();
        window->toggleAll();
        const bool folded = runUntil([&] {
            return !window->isBuildingColumn() && window->messageViews().size() < views &&
                   shown(*window, ThreadViewMode::rendered);
        });
        // Until the folded views are gone, however many turns that takes, and a little after.
        const bool ended = runUntil([&] {
            return window->findChildren<ThreadMessageView*>().size() ==
                   static_cast<qsizetype>(window->messageViews().size());
        });
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
        longest = std::max(longest, beat.stop());
        state.counters["views_before"] = static_cast<double>(views);
        state.counters["views_after"] = static_cast<double>(window->messageViews().size());
        if (!folded || !ended) {
            state.SkipWithError("the thread never folded");
            break;
        }
        window->close();
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_FoldEarlierOf120OpenMessages)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    corvane::testing::prepareWebEngineProcess();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
