// Mail that once made the HTML parser build far more than its size, rendered in both formats:
// each must take under a second, under 60 bytes of peak memory per input byte and give an
// output of a small multiple of its size. The counters report the figures per input byte.

#include "bench/RenderedMail.h"
#include "core/render/MessageHTMLRenderer.h"
#include "core/render/MessageMarkdownRenderer.h"
#include "tests/support/HostileHtml.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

using namespace corvane;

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

// The rise of the peak resident size over one render, measured in a child of its own so that
// no earlier render's peak hides it; the heap's free memory is handed back first, so the
// render cannot reuse pages that are already resident.
long peakRiseBytes(const std::function<void()>& render) {
    ::malloc_trim(0);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        render();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const long rise = (after.ru_maxrss - before.ru_maxrss) * 1024;
        [[maybe_unused]] const auto written = ::write(pipeEnds[1], &rise, sizeof rise);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    long rise = -1;
    if (::read(pipeEnds[0], &rise, sizeof rise) != sizeof rise)
        rise = -1;
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return rise;
}

void renderBoth(benchmark::State& state, const std::string& body) {
    const GmailFullMessage message = bench::mailWithBody("text/html", body, "Offer");
    const auto bytes = static_cast<double>(body.size());
    state.counters["peak_markdown_per_byte"] =
        static_cast<double>(peakRiseBytes([&] { benchmark::DoNotOptimize(markdown(message)); })) / bytes;
    state.counters["peak_page_per_byte"] =
        static_cast<double>(peakRiseBytes([&] { benchmark::DoNotOptimize(page(message)); })) / bytes;
    std::size_t output = 0;
    for (auto _ : state) {
        const std::string file = markdown(message);
        const std::string html = page(message);
        output = std::max(file.size(), html.size());
        benchmark::DoNotOptimize(file);
        benchmark::DoNotOptimize(html);
    }
    state.counters["input_KB"] = bytes / 1024;
    state.counters["output_per_byte"] = static_cast<double>(output) / bytes;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// The measured sizes: 47 KB and 62 KB of reopened formatting, 359 KB that once ran the
// process out of memory, 500 KB of cells outside a table, 880 KB of unknown end tags.
void BM_ReopenedFormatting47K(benchmark::State& state) {
    renderBoth(state, testing_html::reopenedFormatting(3000, 1000));
}
void BM_ReopenedFormatting62K(benchmark::State& state) {
    renderBoth(state, testing_html::reopenedFormatting(4000, 1300));
}
void BM_ReopenedFormatting359K(benchmark::State& state) {
    renderBoth(state, testing_html::reopenedFormatting(20000, 12000));
}
void BM_StrayCells500K(benchmark::State& state) {
    renderBoth(state, testing_html::strayCells(20, 5000));
}
void BM_UnknownEndTags880K(benchmark::State& state) {
    renderBoth(state, testing_html::unknownEndTags(88000));
}
// Within the element budget, past the parser's allocation budget.
void BM_ReopenedLongAttributes(benchmark::State& state) {
    renderBoth(state, testing_html::reopenedAttributes(20000, 1000));
}
// Markup of nothing but tags, one element per eight bytes: within the element budget, past the
// parser's allocation budget.
void BM_DensestMarkup(benchmark::State& state) {
    renderBoth(state, testing_html::repeatedText(static_cast<std::size_t>(state.range(0)), "<b>x</b>"));
}
// Ordinary newsletter markup, for comparison.
void BM_Newsletter(benchmark::State& state) {
    renderBoth(state, testing_html::repeatedText(
                          static_cast<std::size_t>(state.range(0)),
                          "<table><tr><td style=\"padding:8px\"><p>Some <b>bold</b> and "
                          "<a href=\"https://example.com/x\">a link</a>.</p></td></tr></table>"));
}

BENCHMARK(BM_ReopenedFormatting47K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenedFormatting62K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenedFormatting359K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrayCells500K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnknownEndTags880K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenedLongAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DensestMarkup)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Newsletter)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
