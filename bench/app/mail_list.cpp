// The mail list at scale: grouping 10k to 200k of a Smart Folder's messages into conversations
// and handing them to the list (target: under 100 ms at 100k), and painting one viewport of a
// long list offscreen.
#include "app/state/Conversation.h"
#include "app/ui/kit/ConversationRow.h"
#include "app/ui/mail/ConversationListView.h"
#include "bench/BenchFigures.h"
#include "bench/BenchVerdict.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QPixmap>
#include <QScrollBar>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Newest first, three messages a thread, five writers.
std::vector<MessageRecord> messages(int count) {
    std::vector<MessageRecord> all;
    all.reserve(std::size_t(count));
    for (int index = 0; index < count; ++index) {
        MessageRecord message;
        message.accountId = index % 7 == 0 ? "b" : "a";
        message.messageId = "m" + std::to_string(index);
        message.threadId = "t" + std::to_string(index / 3);
        message.internalDate = 1'700'000'000 - index;
        message.fromName = "Sender " + std::to_string(index % 5);
        message.fromEmail = "sender" + std::to_string(index % 5) + "@example.com";
        message.subject = "Subject of thread " + std::to_string(index / 3);
        all.push_back(std::move(message));
    }
    return all;
}

// Grouping shares the published list's records, so the reference is what the grouping used to
// do besides its own work: one copy of every record.
void GroupAndResetTheList(benchmark::State& state) {
    const int count = int(state.range(0));
    const MessageList input = messages(count);
    std::map<std::string, SummaryRecord> summaries;
    for (int index = 0; index < count; index += 4) {
        summaries[input[std::size_t(index)].messageId] = SummaryRecord{
            "a", input[std::size_t(index)].messageId, "A summary", {}, std::nullopt, std::nullopt};
    }
    const SummaryIndex index(summaries);
    ConversationListView list({});
    bench::FigureTimes times;
    for (auto _ : state) {
        times.measure(
            state, [&] { benchmark::DoNotOptimize(input.copies().data()); },
            [&] {
                auto conversations = Conversation::group(input, index);
                list.setConversations(std::move(conversations));
                benchmark::DoNotOptimize(list.model()->rowCount());
            });
    }
    state.SetComplexityN(count);
    times.report(state, "bare_copy", count == 100'000 ? 100 : 0, 0);
}
BENCHMARK(GroupAndResetTheList)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Complexity(benchmark::oN);

void PaintOneViewport(benchmark::State& state) {
    ConversationListView list({});
    list.resize(520, 12 * ConversationRow::height);
    list.setConversations(Conversation::group(messages(60'000), {}));
    list.setAttachmentFolders({"t1", "t5", "t9"});
    list.show();
    QApplication::processEvents();
    QPixmap target(list.viewport()->size());
    int step = 0;
    for (auto _ : state) {
        list.verticalScrollBar()->setValue((step++ * 997) % list.verticalScrollBar()->maximum());
        list.viewport()->render(&target);
    }
    state.counters["rows"] = double(list.model()->rowCount());
}
BENCHMARK(PaintOneViewport)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
