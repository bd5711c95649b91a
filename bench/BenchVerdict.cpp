/*
 * Runs the selected benchmarks through a reporter that passes everything on to the usual display
 * reporter while collecting the names of missed runs, which then decide the exit code.
 */
#include "bench/BenchVerdict.h"

#include <cstdio>
#include <string>
#include <vector>

namespace corvane::bench {

namespace {

// Shows the runs through the reporter the command line chose and keeps those that missed.
class VerdictReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override {
        // The library sets the streams on this reporter only, so they are handed on before the
        // wrapped one prints.
        shown_->SetOutputStream(&GetOutputStream());
        shown_->SetErrorStream(&GetErrorStream());
        return shown_->ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // A run without the counter sets no target and can miss only by an error.
            const auto met = run.counters.find("meets_target");
            if (run.error_occurred || (met != run.counters.end() && met->second.value == 0)) {
                missed_.push_back(run.benchmark_name() +
                                  (run.error_occurred ? ": " + run.error_message : ""));
            }
        }
        shown_->ReportRuns(runs);
    }
    void Finalize() override { shown_->Finalize(); }

    const std::vector<std::string>& missed() const { return missed_; }

private:
    // Owned by Google Benchmark.
    benchmark::BenchmarkReporter* shown_ = benchmark::CreateDefaultDisplayReporter();
    std::vector<std::string> missed_;
};

} // namespace

int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    // Constructed after Initialize, because the display reporter it creates depends on the parsed
    // command line flags.
    VerdictReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& name : reporter.missed()) {
        std::fprintf(stderr, "missed its target: %s\n", name.c_str());
    }
    return reporter.missed().empty() ? 0 : 1;
}

} // namespace corvane::bench
