#include "core/summarize/SummarizeBatcher.h"
#include "core/summarize/SummarizeOutputParser.h"

#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace corvane;

std::string messageId(std::int64_t n) {
    return "18c" + std::to_string(1'000'000 + n);
}

// An answer of `count` lines after some prose, with brackets and escapes inside its strings.
std::string answer(std::int64_t count, std::set<std::string>& ids) {
    std::string text = "Sure, here they are:\n[";
    for (std::int64_t n = 0; n < count; ++n) {
        ids.insert(messageId(n));
        text += (n == 0 ? "" : ",\n") + std::string(R"({"message_id": ")") + messageId(n) +
                R"(", "summary": "Invoice [#)" + std::to_string(n) + R"(] from \"Acme\" is due on Friday."})";
    }
    return text + "]\nLet me know if you need anything else.";
}

// Finding the array must stay one linear pass over the output, whatever its size.
void extractArray(benchmark::State& state) {
    std::set<std::string> ids;
    const std::string text = answer(state.range(0), ids);
    for (auto _ : state)
        benchmark::DoNotOptimize(SummarizeOutputParser::extractFirstJSONArray(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(extractArray)->Range(100, 100'000);

// A whole batch answer: extraction, decoding and the id checks.
void parseAnswer(benchmark::State& state) {
    std::set<std::string> ids;
    const std::string text = answer(state.range(0), ids);
    for (auto _ : state)
        benchmark::DoNotOptimize(SummarizeOutputParser::parse(text, ids));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(parseAnswer)->Range(100, 10'000);

// Planning a large account: half of it already summarised, in stretches.
void planBatches(benchmark::State& state) {
    std::vector<std::string> ids;
    std::unordered_set<std::string> summarised;
    for (std::int64_t n = 0; n < state.range(0); ++n) {
        ids.push_back(messageId(n));
        if ((n / 50) % 2 == 0) {
            summarised.insert(ids.back());
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SummarizeBatcher::plan(ids, summarised, 100, 10));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(planBatches)->Range(1'000, 1'000'000);

} // namespace
