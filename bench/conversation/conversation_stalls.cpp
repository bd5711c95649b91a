// The longest stall of the GUI thread (the widest gap between two beats of a 1 ms heartbeat
// timer; target: under 100 ms each) while a conversation window opens hostile mail and switches
// view modes; while "Show All Messages" opens a long thread of real-shaped mail (120, 500 and
// 2,000 messages) and the view goes to its end at once, with how long the end takes to show and
// the engine processes (every process below this one) and their memory; while the window is
// resized during that loading; while twenty windows open 100 ms apart and then show all their
// messages; while "Fold Earlier Messages" folds 120 open messages; while a 25 MB message
// opens in each mode, with how long it takes and the program's memory, and while its page is
// laid out again; and the memory of scrolling through a long open thread.
#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/ThreadGmailMessages.h"
#include "app/ui/conversation/ThreadMessageView.h"
#include "app/ui/conversation/ThreadWindow.h"
#include "bench/BenchVerdict.h"
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/RealGmailService.h"
#include "core/platform/Clock.h"
#include "core/platform/HttpClient.h"
#include "tests/app/ui/conversation/ConversationTestSupport.h"
#include "tests/support/GmailTestServer.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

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
                   !view->bodyWebView()->hasMeasured()) {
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

// A long thread of real-shaped mail, opened in Rendered mode.
ThreadWindow* openLongThread(ConversationFixture& fixture, int length) {
    fixture.addThread(length);
    fixture.publish();
    fixture.windows->mode().setMode(ThreadViewMode::rendered);
    return fixture.open();
}

// The same, once it shows; null, with the run skipped, when it never does.
ThreadWindow* openShownLongThread(ConversationFixture& fixture, int length, benchmark::State& state) {
    ThreadWindow* window = openLongThread(fixture, length);
    if (runUntil([&] { return shown(*window, ThreadViewMode::rendered); })) {
        return window;
    }
    state.SkipWithError("the conversation never showed");
    return nullptr;
}

// Whether the newest message is within the visible part with every page there shown.
bool endShown(ThreadWindow& window, const std::string& newestId) {
    if (!ConversationFixture::pagesInViewShown(window)) {
        return false;
    }
    const auto views = window.messageViews();
    if (views.empty() || views.back()->message().messageId != newestId) {
        return false;
    }
    QScrollArea* area = window.scrollArea();
    const QRect visible(QPoint(0, 0), area->viewport()->size());
    return visible.intersects(
        QRect(views.back()->mapTo(area->viewport(), QPoint(0, 0)), views.back()->size()));
}

// "Show All Messages" on a long thread, then from its top to its end by dragging the scroll bar
// down in a second: the longest stall of each, and how long after the drag began the end showed.
void BM_ShowAllThenScrollToTheEnd(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    qint64 showAll = 0;
    qint64 toTheEnd = 0;
    qint64 reachedEnd = 0;
    corvane::testing::EngineProcesses processes;
    for (auto _ : state) {
        ConversationFixture fixture;
        ThreadWindow* window = openShownLongThread(fixture, length, state);
        if (!window) {
            break;
        }
        Heartbeat beat;
        beat.start();
        window->toggleAll();
        const bool all = runUntil([&] { return ConversationFixture::pagesInViewShown(*window); });
        showAll = std::max(showAll, beat.stop());
        // From the top (the Home key), where the pages show first.
        QScrollBar* bar = window->scrollArea()->verticalScrollBar();
        bar->setValue(0);
        const bool top = runUntil([&] { return ConversationFixture::pagesInViewShown(*window); });
        beat.start();
        QElapsedTimer clock;
        clock.start();
        // Dragging the scroll bar to the bottom in a second, through parts never shown.
        for (int step = 1; step <= 60; ++step) {
            bar->setValue(bar->maximum() * step / 60);
            QEventLoop turn;
            QTimer::singleShot(16, &turn, &QEventLoop::quit);
            turn.exec();
        }
        const bool end =
            runUntil([&] { return endShown(*window, fixture.conversation.messages.back().messageId); });
        reachedEnd = std::max(reachedEnd, clock.elapsed());
        toTheEnd = std::max(toTheEnd, beat.stop());
        processes = corvane::testing::engineProcesses();
        if (!all || !top || !end) {
            state.SkipWithError("the end of the thread never showed");
            break;
        }
        window->close();
    }
    state.counters["show_all_longest_stall_ms"] = static_cast<double>(showAll);
    state.counters["to_the_end_longest_stall_ms"] = static_cast<double>(toTheEnd);
    state.counters["end_shown_after_ms"] = static_cast<double>(reachedEnd);
    state.counters["renderers"] = processes.renderers;
    state.counters["engine_PSS_MiB"] = processes.descendantsMiB;
    state.counters["own_PSS_MiB"] = processes.ownMiB;
}
BENCHMARK(BM_ShowAllThenScrollToTheEnd)
    ->Arg(120)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Resizing the window while "Show All Messages" is still loading the thread's pages.
void BM_ResizeWhileShowingAll(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    qint64 longest = 0;
    for (auto _ : state) {
        ConversationFixture fixture;
        ThreadWindow* window = openShownLongThread(fixture, length, state);
        if (!window) {
            break;
        }
        Heartbeat beat;
        beat.start();
        window->toggleAll();
        // A drag of the window's edge: a new width every few milliseconds.
        for (int step = 0; step < 40; ++step) {
            window->resize(560 + (step % 20) * 30, 820);
            QEventLoop turn;
            QTimer::singleShot(8, &turn, &QEventLoop::quit);
            turn.exec();
        }
        const bool all = runUntil([&] { return ConversationFixture::pagesInViewShown(*window); });
        longest = std::max(longest, beat.stop());
        if (!all) {
            state.SkipWithError("the thread never showed");
            break;
        }
        window->close();
    }
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_ResizeWhileShowingAll)->Arg(120)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Scrolling a screenful at a time through the first 400 messages of a 2,000-message thread with
// every message open: the program's own memory before and after, again once the views the window
// no longer holds have gone, and how many message views it holds then.
void BM_ScrollThroughLongThread(benchmark::State& state) {
    double before = 0;
    double after = 0;
    double settled = 0;
    qsizetype views = 0;
    for (auto _ : state) {
        ConversationFixture fixture;
        ThreadWindow* window = openShownLongThread(fixture, 2000, state);
        if (!window) {
            break;
        }
        window->toggleAll();
        QScrollBar* bar = window->scrollArea()->verticalScrollBar();
        bar->setValue(0);
        if (!runUntil([&] { return ConversationFixture::pagesInViewShown(*window); })) {
            state.SkipWithError("the thread never showed");
            break;
        }
        before = corvane::testing::engineProcesses().ownMiB;
        const std::string last = fixture.conversation.messages[400].messageId;
        bool shownAll = true;
        while (shownAll && window->column()->rowTop(last) > bar->value()) {
            bar->setValue(bar->value() + window->scrollArea()->viewport()->height());
            shownAll = runUntil([&] { return ConversationFixture::pagesInViewShown(*window); });
        }
        after = corvane::testing::engineProcesses().ownMiB;
        const auto ownViews = [&] { return window->findChildren<ThreadMessageView*>().size(); };
        const bool ended =
            runUntil([&] { return ownViews() == static_cast<qsizetype>(window->messageViews().size()); });
        settled = corvane::testing::engineProcesses().ownMiB;
        views = ownViews();
        if (!shownAll || !ended) {
            state.SkipWithError("the pages never showed");
            break;
        }
        window->close();
    }
    state.counters["own_PSS_before_MiB"] = before;
    state.counters["own_PSS_after_MiB"] = after;
    state.counters["own_PSS_settled_MiB"] = settled;
    state.counters["message_views"] = static_cast<double>(views);
}
BENCHMARK(BM_ScrollThroughLongThread)->Unit(benchmark::kMillisecond)->Iterations(1);

// Twenty conversation windows of 120 messages each opened 100 ms apart, then "Show All
// Messages" in each, 100 ms apart.
void BM_TwentyWindows(benchmark::State& state) {
    qint64 opening = 0;
    qint64 showAll = 0;
    corvane::testing::EngineProcesses processes;
    for (auto _ : state) {
        ConversationFixture fixture;
        fixture.addThread(120);
        std::vector<corvane::Conversation> conversations;
        for (int index = 0; index < 20; ++index) {
            corvane::Conversation conversation = fixture.conversation;
            conversation.threadId = "t" + std::to_string(index);
            conversation.id = std::string("acct") + '\x1f' + conversation.threadId;
            conversations.push_back(std::move(conversation));
        }
        fixture.state.state->smartFolders().setMappings({fixture.mapping});
        fixture.state.state->mailLists().setConversationsByMapping(
            {{fixture.mapping.id, corvane::ConversationList(std::move(conversations))}});
        fixture.windows->mode().setMode(ThreadViewMode::rendered);
        std::vector<ThreadWindow*> windows;
        Heartbeat beat;
        beat.start();
        for (const corvane::Conversation& conversation : conversations) {
            const corvane::ThreadWindowValue value{fixture.mapping.id, "acct", conversation.threadId};
            fixture.windows->openConversation(value);
            windows.push_back(fixture.windows->window(value));
            QEventLoop gap;
            QTimer::singleShot(100, &gap, &QEventLoop::quit);
            gap.exec();
        }
        const auto everyWindow = [&](const std::function<bool(ThreadWindow&)>& done) {
            return runUntil([&] {
                return std::all_of(windows.begin(), windows.end(),
                                   [&](ThreadWindow* window) { return done(*window); });
            });
        };
        const bool opened =
            everyWindow([](ThreadWindow& window) { return shown(window, ThreadViewMode::rendered); });
        opening = std::max(opening, beat.stop());
        beat.start();
        for (ThreadWindow* window : windows) {
            window->toggleAll();
            QEventLoop gap;
            QTimer::singleShot(100, &gap, &QEventLoop::quit);
            gap.exec();
        }
        const bool all =
            everyWindow([](ThreadWindow& window) { return ConversationFixture::pagesInViewShown(window); });
        showAll = std::max(showAll, beat.stop());
        processes = corvane::testing::engineProcesses();
        if (!opened || !all) {
            state.SkipWithError("a window never showed");
            break;
        }
        for (ThreadWindow* window : windows) {
            window->close();
        }
    }
    state.counters["opening_longest_stall_ms"] = static_cast<double>(opening);
    state.counters["show_all_longest_stall_ms"] = static_cast<double>(showAll);
    state.counters["renderers"] = processes.renderers;
    state.counters["engine_PSS_MiB"] = processes.descendantsMiB;
    state.counters["own_PSS_MiB"] = processes.ownMiB;
}
BENCHMARK(BM_TwentyWindows)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FoldEarlierOf120OpenMessages(benchmark::State& state) {
    qint64 longest = 0;
    for (auto _ : state) {
        ConversationFixture fixture;
        ThreadWindow* window = openLongThread(fixture, 120);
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

// Samples the memory of the whole program (this process and every engine process below it) on
// a thread of its own, so the GUI thread's beat stays as it is, and keeps the peak.
class PeakMemory {
public:
    PeakMemory()
        : sampler_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const corvane::testing::EngineProcesses processes = corvane::testing::engineProcesses();
                  peak_ = std::max(peak_.load(), processes.ownMiB + processes.descendantsMiB);
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    double stop() {
        sampler_.request_stop();
        sampler_.join();
        return peak_;
    }

private:
    std::atomic<double> peak_ = 0;
    std::jthread sampler_;
};

// A body of real paragraphs, `bytes` long: Markdown, or HTML paragraphs.
std::string largeBody(std::size_t bytes, bool html) {
    const std::string paragraph =
        "Thanks for the figures. I went through the October and November invoices again and the "
        "totals match what finance sent on Friday, apart from the two credit notes we discussed.";
    return repeated(html ? "<p>" + paragraph + "</p>\n" : paragraph + "\n\n", bytes);
}

struct HalfRandom final : corvane::GmailAPIRandomSource {
    double nextUnitInterval() override { return 0.5; }
};

// Whether the view shows its body in the mode: the measured page, or the text view.
bool bodyShown(ThreadMessageView& view, ThreadViewMode mode) {
    if (mode == ThreadViewMode::raw) {
        return view.rawTextView() && view.rawTextView()->isVisible();
    }
    const FittingMessageWebView* web =
        mode == ThreadViewMode::original ? view.originalWebView() : view.bodyWebView();
    return web && web->isVisible() && web->hasMeasured();
}

// The message's view alone in a scroll area the size of a conversation window, shown.
ThreadMessageView* showAlone(QScrollArea& area, ConversationFixture& fixture,
                             corvane::ThreadGmailMessages& gmail, const corvane::MessageRecord& record) {
    area.setWidgetResizable(true);
    area.resize(760, 820);
    auto* view = new ThreadMessageView({*fixture.state.state, gmail, fixture.windows->web(), fixture.opener},
                                       record, fixture.mapping);
    area.setWidget(view);
    area.show();
    return view;
}

// One message of `bytes` opened in each mode (Rendered and Raw from its file, Original from a
// Gmail stand-in on loopback): how long until its body shows, the longest stall meanwhile and
// the program's peak memory. Run at 64 KB as the reference and at 25 MB (targets: shown within
// 5 s, under 1 GB).
void BM_OpenLargeMessage(benchmark::State& state) {
    const auto mode = static_cast<ThreadViewMode>(state.range(0));
    const auto bytes = static_cast<std::size_t>(state.range(1));
    state.SetLabel(corvane::rawValue(mode).toStdString());
    corvane::testing::GmailTestServer server;
    corvane::testing::TestMailMessage mail;
    mail.id = "big";
    mail.threadId = "t1";
    mail.labelIds = {"INBOX"};
    mail.from = "Ann Lee <ann@example.com>";
    mail.to = "me@example.com";
    mail.subject = "Figures";
    mail.textBody = "figures";
    mail.htmlBody = largeBody(bytes, true);
    server.putMessage(mail);
    corvane::FixedTokenProvider tokens{"token"};
    HalfRandom random;
    const corvane::GmailAPIClient client{tokens,
                                         corvane::HttpClient::shared(),
                                         server.baseURL(),
                                         corvane::GmailAPIRetryPolicy::standard(),
                                         corvane::SystemClock::shared(),
                                         random};
    qint64 shownAfter = 0;
    qint64 longest = 0;
    double peak = 0;
    for (auto _ : state) {
        ConversationFixture fixture;
        const corvane::MessageRecord record =
            fixture.addMessage("big", "Ann Lee", "ann@example.com", january, largeBody(bytes, false));
        fixture.publish();
        corvane::ThreadGmailMessages gmail(
            std::make_shared<corvane::RealGmailService>(
                std::shared_ptr<const corvane::GmailAPIClient>(&client, [](auto*) {})),
            fixture.state.workers);
        QScrollArea area;
        ThreadMessageView* view = showAlone(area, fixture, gmail, record);
        PeakMemory memory;
        Heartbeat beat;
        beat.start();
        QElapsedTimer clock;
        clock.start();
        view->setMode(mode);
        view->setExpanded(true);
        const bool shown = runUntil([&] { return bodyShown(*view, mode); });
        shownAfter = clock.elapsed();
        longest = std::max(longest, beat.stop());
        peak = std::max(peak, memory.stop());
        if (!shown) {
            state.SkipWithError("the message never showed");
            break;
        }
    }
    state.counters["shown_after_ms"] = static_cast<double>(shownAfter);
    state.counters["longest_stall_ms"] = static_cast<double>(longest);
    state.counters["peak_program_MiB"] = peak;
}
BENCHMARK(BM_OpenLargeMessage)
    ->ArgsProduct({{static_cast<int>(ThreadViewMode::rendered), static_cast<int>(ThreadViewMode::raw),
                    static_cast<int>(ThreadViewMode::original)},
                   {64 << 10, 25 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A 25 MB message shown in Rendered mode, laid out again: back to Rendered from Raw, and the
// window 40 px narrower and wide again. The longest stall of each until its page shows measured.
void BM_RelayoutLargeMessage(benchmark::State& state) {
    qint64 backToRendered = 0;
    qint64 resized = 0;
    for (auto _ : state) {
        ConversationFixture fixture;
        const corvane::MessageRecord record =
            fixture.addMessage("big", "Ann Lee", "ann@example.com", january, largeBody(25 << 20, false));
        fixture.publish();
        corvane::ThreadGmailMessages gmail(fixture.state.state->signIn().gmailService(),
                                           fixture.state.workers);
        QScrollArea area;
        ThreadMessageView* view = showAlone(area, fixture, gmail, record);
        view->setMode(ThreadViewMode::rendered);
        view->setExpanded(true);
        if (!runUntil([&] { return bodyShown(*view, ThreadViewMode::rendered); })) {
            state.SkipWithError("the message never showed");
            break;
        }
        view->setMode(ThreadViewMode::raw);
        const bool raw = runUntil([&] { return bodyShown(*view, ThreadViewMode::raw); });
        Heartbeat beat;
        beat.start();
        view->setMode(ThreadViewMode::rendered);
        const bool back = runUntil([&] { return bodyShown(*view, ThreadViewMode::rendered); });
        backToRendered = std::max(backToRendered, beat.stop());
        beat.start();
        for (const int width : {720, 760}) {
            area.resize(width, 820);
            QEventLoop turn;
            QTimer::singleShot(100, &turn, &QEventLoop::quit);
            turn.exec();
        }
        const bool again = runUntil([&] { return bodyShown(*view, ThreadViewMode::rendered); });
        resized = std::max(resized, beat.stop());
        if (!raw || !back || !again) {
            state.SkipWithError("the message never showed again");
            break;
        }
    }
    state.counters["back_to_rendered_longest_stall_ms"] = static_cast<double>(backToRendered);
    state.counters["resize_longest_stall_ms"] = static_cast<double>(resized);
}
BENCHMARK(BM_RelayoutLargeMessage)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    corvane::testing::prepareWebEngineProcess();
    QApplication application(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
