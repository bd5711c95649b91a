// Evaluating a stored Smart Folder rule for one message, as the message repository does for
// every candidate: decode through the cache, then one pass over the tokens.
#include "core/model/MappingRule.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_set>

namespace {

using namespace corvane;

MappingRuleToken label(const std::string& id) {
    return MappingRuleToken::label(id, "acct", id);
}
MappingRuleToken op(const std::string& value) {
    return {MappingRuleToken::Kind::op, value, std::nullopt, std::nullopt};
}
MappingRuleToken range(const std::string& value) {
    return {MappingRuleToken::Kind::timeRange, value, std::nullopt, std::nullopt};
}

void evaluate(benchmark::State& state, const MappingRule::Tokens& rule) {
    const std::string json = MappingRule::encoded(rule);
    const std::unordered_set<std::string> labels{"INBOX", "Label_3", "Label_7"};
    const auto now = std::chrono::system_clock::now();
    std::int64_t date = 1'700'000'000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MappingRule::matches(json, "acct", labels, ++date, now, "Europe/Berlin"));
    }
}

void labelsOnly(benchmark::State& state) {
    evaluate(state, {label("Label_1"), op("OR"), label("Label_2"), op("OR"), label("Label_3")});
}

void lastDays(benchmark::State& state) {
    evaluate(state, {label("INBOX"), op("AND"), range("last 30 days")});
}

void afterDay(benchmark::State& state) {
    evaluate(state, {label("INBOX"), op("AND"), range("after 2023-01-01")});
}

BENCHMARK(labelsOnly);
BENCHMARK(lastDays);
BENCHMARK(afterDay);

} // namespace
