// Every shape of mail that once made the HTML parser take seconds or gigabytes, or refused real
// mail, rendered to Markdown and to the sanitised page at 1 MB and at 5 MB, and a corpus of 32
// real-shaped mails. Each render runs in a child process of its own, which reports its CPU time
// and the rise of its peak resident size, so that no earlier render's peak hides it. Beside them
// stands the tree builder's share: the parse of the same mail alone.
//
// The bounds: 1,000 ms of CPU time per MB and 60 bytes of peak memory per input byte, for each
// render, past what rendering a mail of a few bytes takes in the same run (code and tables first
// touched, the allocator's own growth: a constant, which is most of a small mail's peak). The
// counters report each figure beside its bound; a case over one fails the run.

#include "bench/BenchVerdict.h"
#include "bench/RenderedMail.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/MessageHTMLRenderer.h"
#include "core/render/MessageMarkdownRenderer.h"
#include "tests/support/MailShapes.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace corvane;

constexpr double msPerMegabyteBound = 1000;
constexpr double peakPerByteBound = 60;

// The peak of rendering a mail of a few bytes, measured before the cases run.
double fixedPeakBytes = 0;

std::vector<std::string> overBounds;

std::string markdown(const GmailFullMessage& message) {
    return MessageMarkdownRenderer::render(message, bench::renderedRecord(), std::nullopt,
                                           MessageMarkdownRenderer::AttachmentsRenderMode::metadataOnly(), {},
                                           false, false, true);
}

std::string page(const GmailFullMessage& message) {
    return MessageHTMLRenderer::render(message, bench::renderedRecord(), std::nullopt,
                                       MessageMarkdownRenderer::AttachmentsRenderMode::metadataOnly(), {},
                                       false, false);
}

struct Cost {
    double cpuSeconds = 0;
    double peakBytes = 0;
};

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The CPU time of `work` and the rise of the peak resident size over it, in a child of its own;
// the heap's free memory is handed back first, so the work cannot reuse pages already resident.
Cost costIn(const std::function<void()>& work) {
    ::malloc_trim(0);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {-1, -1};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        work();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const Cost cost{seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                            seconds(before.ru_stime),
                        static_cast<double>(after.ru_maxrss - before.ru_maxrss) * 1024};
        [[maybe_unused]] const auto written = ::write(pipeEnds[1], &cost, sizeof cost);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    Cost cost{-1, -1};
    if (::read(pipeEnds[0], &cost, sizeof cost) != sizeof cost)
        cost = {-1, -1};
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return cost;
}

// What a figure took over several mails: CPU time in all, and the worst mail's peak per byte past
// the fixed peak (the figure the bound applies to).
struct Figure {
    double cpuSeconds = 0;
    double peakPerByte = 0;
    bool within = true;

    void add(Cost cost, double bytes) {
        cpuSeconds += cost.cpuSeconds;
        peakPerByte = std::max(peakPerByte, std::max(0.0, cost.peakBytes - fixedPeakBytes) / bytes);
        within =
            within && cost.cpuSeconds >= 0 && cost.peakBytes <= peakPerByteBound * bytes + fixedPeakBytes;
    }

    // The counters: ms of CPU per MB and peak bytes per input byte; true when both are within
    // their bounds.
    bool report(benchmark::State& state, const std::string& name, double bytes) const {
        const double msPerMegabyte = cpuSeconds * 1e3 / (bytes / (1024 * 1024));
        state.counters[name + "_ms_per_MB"] = msPerMegabyte;
        state.counters[name + "_peak_per_byte"] = peakPerByte;
        return within && msPerMegabyte <= msPerMegabyteBound;
    }
};

// Renders each mail in both formats and builds its tree alone.
void renderMails(benchmark::State& state, const std::string& name, const std::vector<std::string>& mails) {
    std::vector<GmailFullMessage> messages;
    double bytes = 0;
    for (const auto& mail : mails) {
        messages.push_back(bench::mailWithBody("text/html", mail, "Mail"));
        bytes += static_cast<double>(mail.size());
    }
    Figure markdownFigure, pageFigure, parseFigure;
    for (auto _ : state) {
        markdownFigure = pageFigure = parseFigure = {};
        for (std::size_t i = 0; i < mails.size(); ++i) {
            const auto size = static_cast<double>(mails[i].size());
            markdownFigure.add(costIn([&] { benchmark::DoNotOptimize(markdown(messages[i])); }), size);
            pageFigure.add(costIn([&] { benchmark::DoNotOptimize(page(messages[i])); }), size);
            parseFigure.add(costIn([&] { benchmark::DoNotOptimize(html::Document::parse(mails[i])); }), size);
        }
    }
    const bool withinMarkdown = markdownFigure.report(state, "markdown", bytes);
    const bool withinPage = pageFigure.report(state, "page", bytes);
    parseFigure.report(state, "tree", bytes);
    state.counters["MB"] = bytes / (1024 * 1024);
    state.counters["bound_ms_per_MB"] = msPerMegabyteBound;
    state.counters["bound_peak_per_byte"] = peakPerByteBound;
    state.counters["fixed_peak_MB"] = fixedPeakBytes / (1024 * 1024);
    state.counters["within_bounds"] = withinMarkdown && withinPage ? 1 : 0;
    if (!withinMarkdown || !withinPage)
        overBounds.push_back(name);
}

} // namespace

int main(int argc, char** argv) {
    // What every render sets up once (converters, tables, the allocator's arenas) is set up here,
    // before the children inherit it.
    const GmailFullMessage warmUp = bench::mailWithBody("text/html", testing_html::newsletter(20000), "Mail");
    benchmark::DoNotOptimize(markdown(warmUp));
    benchmark::DoNotOptimize(page(warmUp));
    const GmailFullMessage tiny = bench::mailWithBody("text/html", "<p>Fish and <b>chips</b></p>", "Mail");
    fixedPeakBytes = std::max(costIn([&] { benchmark::DoNotOptimize(markdown(tiny)); }).peakBytes,
                              costIn([&] { benchmark::DoNotOptimize(page(tiny)); }).peakBytes);
    for (const auto& shape : testing_html::mailShapes()) {
        for (const std::size_t megabytes : {1, 5}) {
            const std::string name = std::string(shape.name) + "/" + std::to_string(megabytes) + "MB";
            benchmark::RegisterBenchmark(name.c_str(),
                                         [name, &shape, megabytes](benchmark::State& state) {
                                             renderMails(state, name, {shape.html(megabytes << 20)});
                                         })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("realistic corpus",
                                 [](benchmark::State& state) {
                                     renderMails(state, "realistic corpus", testing_html::realisticCorpus());
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

    const int verdict = corvane::bench::runBenchmarks(argc, argv);
    if (overBounds.empty())
        return verdict;
    std::fprintf(stderr, "render_budget: %zu case(s) over %.0f ms per MB or %.0f bytes per input byte:\n",
                 overBounds.size(), msPerMegabyteBound, peakPerByteBound);
    for (const auto& name : overBounds)
        std::fprintf(stderr, "  %s\n", name.c_str());
    return 1;
}
