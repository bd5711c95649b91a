#include "core/notify/InMemoryUnifiedLog.h"
#include "core/notify/LogRedaction.h"
#include "core/notify/LogSink.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

namespace {

using namespace corvane;

const std::string typicalLine =
    R"(auth: token response {"access_token": "ya29.a0AfB_byC1234567890", "expires_in": 3599} for alice@example.com)";

void scrubTypicalLine(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedaction::scrub(typicalLine));
}
BENCHMARK(scrubTypicalLine);

// Scrubbing must stay linear: a line of a megabyte costs about a thousand typical ones.
void scrubLargeText(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0)))
        text += typicalLine + " ";
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedaction::scrub(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(scrubLargeText)->Range(1 << 10, 1 << 20);

// One long run of address characters: the worst case for finding addresses.
void scrubLongWord(benchmark::State& state) {
    std::string text = std::string(static_cast<std::size_t>(state.range(0)), 'a') + "@example";
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedaction::scrub(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(scrubLongWord)->Range(1 << 10, 1 << 20);

// One line through the sink: category lookup, journal entry and one write to debug.log.
void writeLine(benchmark::State& state) {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    {
        LogSink sink(std::make_shared<InMemoryUnifiedLog>(false), SystemClock::shared());
        sink.setStorageRoot(root);
        LogMessage message =
            LogMessage::of("sync: fetched ", 42, " messages for ", logEmail("alice@example.com"));
        for (auto _ : state)
            sink.write(message);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(writeLine);

} // namespace
