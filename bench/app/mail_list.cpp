// The mail list at scale: grouping a Smart Folder's messages into conversations and handing
// them to the list, and painting one viewport of a long list offscreen.
#include "app/state/Conversation.h"
#include "app/ui/kit/ConversationRow.h"
#include "app/ui/mail/ConversationListView.h"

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

void GroupAndResetTheList(benchmark::State& state) {
    const auto input = messages(int(state.range(0)));
    std::map<std::string, SummaryRecord> summaries;
    for (int index = 0; index < int(input.size()); index += 4) {
        summaries[input[std::size_t(index)].messageId] = SummaryRecord{
            "a", input[std::size_t(index)].messageId, "A summary", {}, std::nullopt, std::nullopt};
    }
    ConversationListView list({});
    for (auto _ : state) {
        auto conversations = Conversation::group(input, summaries);
        list.setConversations(std::move(conversations));
        benchmark::DoNotOptimize(list.model()->rowCount());
    }
}
BENCHMARK(GroupAndResetTheList)->Arg(100'000)->Unit(benchmark::kMillisecond);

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
