// Opening a conversation offscreen until its newest message's page has loaded and been measured:
// 50 messages (target: under 1.5 s), and one HTML message with and without a hostile start.
#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/ThreadMessageView.h"
#include "app/ui/conversation/ThreadWindow.h"
#include "bench/BenchVerdict.h"
#include "tests/app/ui/conversation/ConversationTestSupport.h"
#include "tests/support/MailShapes.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

void BM_OpenFiftyMessageConversation(benchmark::State& state) {
    corvane::testing::ConversationFixture fixture;
    for (int index = 1; index <= 50; ++index) {
        fixture.addMessage("m" + std::to_string(index), index % 2 ? "Ann Lee" : "Bob Stone",
                           "ann@example.com", 1704103200 + index * 3600,
                           "---\nto: Bob Stone <bob@example.com>\n---\n# Reply " + std::to_string(index) +
                               "\n\nThanks, that works for me. Let us meet on **Friday**.\n");
    }
    fixture.publish();
    for (auto _ : state) {
        corvane::ThreadWindow* window = fixture.open();
        // A real event loop, as the application runs: the engine schedules its work through it.
        const auto shownNow = [&] {
            const auto views = window->messageViews();
            return !views.empty() && views.back()->bodyWebView() &&
                   views.back()->bodyWebView()->hasMeasured();
        };
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (shownNow()) {
                loop.quit();
            }
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        poll.start();
        loop.exec();
        const bool shown = shownNow();
        if (!shown) {
            state.SkipWithError("the newest message never showed");
            break;
        }
        state.PauseTiming();
        window->close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFiftyMessageConversation)->Unit(benchmark::kMillisecond)->Iterations(5);

// One short HTML message until its page has loaded and been measured: preceded by 150,000 empty
// comments before <html> (1 MiB, which once took the engine a minute to lay out), and without
// them as the reference (target: the same figure).
void BM_OpenHtmlMessage(benchmark::State& state, std::size_t leadingComments) {
    corvane::testing::ConversationFixture fixture("html");
    fixture.addMessage("m1", "Ann Lee", "ann@example.com", 1704103200,
                       corvane::testing_html::repeatedText(leadingComments, "<!---->") +
                           "<html><head><title>Note</title></head><body><p>A short note.</p></body></html>",
                       "html");
    fixture.publish();
    for (auto _ : state) {
        corvane::ThreadWindow* window = fixture.open();
        const bool shown = corvane::testing::runUntil(
            [&] {
                const auto views = window->messageViews();
                return !views.empty() && views.back()->bodyWebView() &&
                       views.back()->bodyWebView()->hasMeasured();
            },
            120000);
        if (!shown) {
            state.SkipWithError("the message never showed");
            break;
        }
        state.PauseTiming();
        window->close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_OpenHtmlMessage, reference, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OpenHtmlMessage, comments_before_root, 150000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    corvane::testing::prepareWebEngineProcess();
    QApplication application(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
