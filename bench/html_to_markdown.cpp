// Conversion throughput of message HTML to Markdown over the fixture mails, and doubling
// series whose time per byte must stay flat (nothing quadratic in size).

#include "core/render/html/HtmlDocument.h"
#include "core/render/markdown/DomWalker.h"
#include "core/render/markdown/HTMLToMarkdown.h"
#include "core/render/markdown/MarkdownWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Times the HTML to Markdown converter over the fixture mails and over made-up markup repeated n
// times. Both kinds of input are measured as whole conversions and as walking and writing an
// already parsed document, so the gap between the two is roughly the parser's share.
// `convertCorpus` and `doubling` hold the shared timed loops, and most of the benchmark functions
// only choose an input and a mode. The fixture folder is derived from `__FILE__`, so the sources
// must still be where they were compiled.
const std::filesystem::path fixtures =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures";

// A file that can't be opened yields an empty string and no error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every HTML mail under the render and markdown fixtures.
const std::vector<std::string>& corpus() {
    // A static initialiser runs once, on the first call, so the disk is read before a timed loop
    // starts and later benchmarks reuse the texts.
    static const std::vector<std::string> mails = [] {
        std::vector<std::filesystem::path> paths;
        for (const char* folder : {"render", "markdown"}) {
            const auto root = fixtures / folder;
            // Iterating over a folder that doesn't exist would throw, so it is skipped.
            if (!std::filesystem::exists(root))
                continue;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
                if (entry.is_regular_file() && entry.path().extension() == ".html")
                    paths.push_back(entry.path());
            }
        }
        // Directory order is unspecified; sorting makes each run convert the mails in the same
        // order.
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> texts;
        for (const auto& path : paths)
            texts.push_back(readFile(path));
        return texts;
    }();
    return mails;
}

// One iteration converts the whole corpus, so the reported time is for all the mails together, not
// for one.
void convertCorpus(benchmark::State& state, bool formatted) {
    const auto& mails = corpus();
    std::size_t bytes = 0;
    for (const auto& mail : mails)
        bytes += mail.size();
    const std::map<std::string, std::string> images = {{"logo@corp", "attachments/t1/logo.png"}};
    for (auto _ : state) {
        for (const auto& mail : mails)
            benchmark::DoNotOptimize(corvane::convertHTMLToMarkdown(mail, images, formatted));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * mails.size()));
    // Shows how many mails were found; 0 means that the figures measured nothing.
    state.counters["mails"] = static_cast<double>(mails.size());
}

void BM_CorpusSimple(benchmark::State& state) {
    convertCorpus(state, false);
}
void BM_CorpusFormatted(benchmark::State& state) {
    convertCorpus(state, true);
}
BENCHMARK(BM_CorpusSimple)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusFormatted)->Unit(benchmark::kMillisecond);

// The converter's own share, without parsing: walk and write a parsed document.
std::string walkAndWrite(const corvane::html::Document& document, bool formatted) {
    // Static, so the map outlives the walker and isn't built again inside the timed loop.
    static const std::map<std::string, std::string> noImages;
    const corvane::html::Node* body = document.body();
    corvane::markdown::DomWalker walker(noImages);
    // A document without a body is walked from its root instead.
    walker.walk(body != nullptr ? *body : document.root(), {});
    // The flush has to come before `takeOps`, so that inline content still pending at the end of
    // the walk reaches the writer.
    walker.flushInlines();
    return corvane::markdown::MarkdownWriter(walker.takeOps(), formatted).markdown();
}

// Uses the formatted mode, so compare it with `BM_CorpusFormatted`. Its byte rate also counts the
// HTML source, which keeps the two figures on the same scale.
void BM_CorpusWalkAndWriteOnly(benchmark::State& state) {
    const auto& mails = corpus();
    // The parsed documents of the whole corpus are held in memory at once, so that no parsing
    // falls inside the loop.
    std::vector<corvane::html::Document> documents;
    std::size_t bytes = 0;
    for (const auto& mail : mails) {
        documents.push_back(corvane::html::Document::parse(mail));
        bytes += mail.size();
    }
    for (auto _ : state) {
        for (const auto& document : documents)
            benchmark::DoNotOptimize(walkAndWrite(document, true));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * mails.size()));
}
BENCHMARK(BM_CorpusWalkAndWriteOnly)->Unit(benchmark::kMillisecond);

// One newsletter section: layout tables, styled text, links, images, a list and a quote.
const std::string section = R"(
<table role="presentation" width="600"><tr><td style="padding:10px;color:#555555">
<h2 style="color:#222">Story headline</h2>
<p>Some <b>bold</b>, <i>italic</i>, <span style="color:#e63946">red</span> and <a href="https://example.com/story?id=1&amp;utm=x">linked</a> text_with_underscores * and 2*3.</p>
<img src="https://cdn.example.com/hero.jpg" alt="Hero image" width="600"><img src="https://t.example.com/p.gif" width="1" height="1">
<ul><li>Point one</li><li>Point <u>two</u><ol><li>Nested</li></ol></li></ul>
<blockquote><p>Quoted reply line</p></blockquote>
</td><td><a href="https://example.com/more">Read more</a></td></tr></table>
<table><tr><th>Item</th><th>Price</th></tr><tr><td>Widget</td><td>$4</td></tr></table>
)";

// A single paragraph of alternating styles: the inline renderer's worst shape.
const std::string inlineRun =
    R"(<b>bold!</b>x<i>it</i> <s>gone.</s>y<span style="background:yellow">hi</span> <a href="https://a.example/">https://a.example</a> )";

// Rows of a data table.
const std::string tableRow =
    "<tr><td>cell | one</td><td><b>two</b></td><td><a href='https://x.example'>three</a></td></tr>";

// The wrapper is added once whatever the count, so the size grows in step with `times`; a count of
// zero gives just `before` and `after`.
std::string repeated(const std::string& part, int64_t times, const char* before, const char* after) {
    std::string html = before;
    for (int64_t i = 0; i < times; ++i)
        html += part;
    return html + after;
}

// Whole conversions, or (`walkOnly`) the walk and the writer over a document parsed once.
void doubling(benchmark::State& state, const std::string& html, bool formatted, bool walkOnly) {
    if (walkOnly) {
        const auto document = corvane::html::Document::parse(html);
        for (auto _ : state)
            benchmark::DoNotOptimize(walkAndWrite(document, formatted));
    } else {
        // No images are passed here, as in `walkAndWrite`, so the two branches differ only by the
        // parse.
        for (auto _ : state)
            benchmark::DoNotOptimize(corvane::convertHTMLToMarkdown(html, {}, formatted));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
    // The fit is made against the size in bytes, not the repeat count. A flat time per byte fits
    // the line well; growth faster than linear shows as a larger RMS error.
    state.SetComplexityN(static_cast<int64_t>(html.size()));
}

std::string sections(int64_t n) {
    return repeated(section, n, "<html><body>", "</body></html>");
}
// All the runs share one `<p>`, so the paragraph itself grows with n instead of the number of
// paragraphs.
std::string oneParagraph(int64_t n) {
    return repeated(inlineRun, n, "<p>", "</p>");
}
// The header has three cells to match the three in each row.
std::string tableRows(int64_t n) {
    return repeated(tableRow, n, "<table><tr><th>a</th><th>b</th><th>c</th></tr>", "</table>");
}

void BM_DoublingSections(benchmark::State& state) {
    doubling(state, sections(state.range(0)), true, false);
}
void BM_DoublingOneParagraph(benchmark::State& state) {
    doubling(state, oneParagraph(state.range(0)), true, false);
}
// Runs in the simple mode, unlike the other two inputs, so its counterpart is
// `BM_WalkDoublingTableRows`.
void BM_DoublingTableRows(benchmark::State& state) {
    doubling(state, tableRows(state.range(0)), false, false);
}
void BM_WalkDoublingSections(benchmark::State& state) {
    doubling(state, sections(state.range(0)), true, true);
}
void BM_WalkDoublingOneParagraph(benchmark::State& state) {
    doubling(state, oneParagraph(state.range(0)), true, true);
}
void BM_WalkDoublingTableRows(benchmark::State& state) {
    doubling(state, tableRows(state.range(0)), false, true);
}

// The sizes double from `low` to `high`, both included: 8 to 1024 gives eight sizes, as does 64 to
// 8192. `oN` fixes the fit to a straight line instead of letting the library pick the best curve.
#define CORVANE_DOUBLING(name, low, high)                                                                    \
    BENCHMARK(name)                                                                                          \
        ->RangeMultiplier(2)                                                                                 \
        ->Range(low, high)                                                                                   \
        ->Complexity(benchmark::oN)                                                                          \
        ->Unit(benchmark::kMillisecond)
// A section is several times longer than an inline run or a table row, so fewer repeats give
// inputs of a similar size.
CORVANE_DOUBLING(BM_DoublingSections, 8, 1024);
CORVANE_DOUBLING(BM_DoublingOneParagraph, 64, 8192);
CORVANE_DOUBLING(BM_DoublingTableRows, 64, 8192);
CORVANE_DOUBLING(BM_WalkDoublingSections, 8, 1024);
CORVANE_DOUBLING(BM_WalkDoublingOneParagraph, 64, 8192);
CORVANE_DOUBLING(BM_WalkDoublingTableRows, 64, 8192);

} // namespace
