// The sanitised HTML page and the Markdown file for a corpus of varied mail (newsletters
// with layout tables, replies with quoted history, plain text), in bytes and mails a second.

#include "bench/RenderedMail.h"
#include "core/render/MessageHTMLRenderer.h"
#include "core/render/MessageMarkdownRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace corvane;

// Times rendering to the HTML page and to Markdown, first over the fixture corpus and then over
// deeply nested markup. The messages are built before the timed loops, so parsing the body counts
// only as far as the renderer does it. The corpus is loaded once and shared, with each body's size
// kept beside its message for the byte rate. `renderCorpus` and `renderNested` take the renderer
// as a parameter, so both formats go through the same loop with a record made the same way.
struct CorpusMail {
    GmailFullMessage message;
    std::size_t bodyBytes = 0;
};

const std::vector<CorpusMail>& corpus() {
    static const std::vector<CorpusMail> mails = [] {
        const auto folder = std::filesystem::path(__FILE__).parent_path() / "../tests/fixtures/render/corpus";
        std::vector<std::filesystem::path> files;
        // Throws if the folder is missing, which stops the run instead of timing an empty corpus.
        // Subfolders aren't descended into.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path());
        // Directory order is unspecified, so sorting keeps the order the same between runs.
        std::sort(files.begin(), files.end());
        std::vector<CorpusMail> loaded;
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            // Only .txt files count as plain text; a file with another extension is rendered as
            // HTML.
            const std::string type = file.extension() == ".txt" ? "text/plain" : "text/html";
            // The size is that of the file's text, before it is wrapped in a message.
            loaded.push_back(
                {bench::mailWithBody(type, content.str(), "Re: Quarterly plans"), content.str().size()});
        }
        return loaded;
    }();
    return mails;
}

// The renderer is a template parameter, so the lambda is called directly, without the cost of a
// `std::function`. Each iteration renders the whole corpus.
template <typename Render> void renderCorpus(benchmark::State& state, Render render) {
    const auto& mails = corpus();
    const MessageRecord metadata = bench::renderedRecord();
    std::size_t bytes = 0;
    for (const auto& mail : mails)
        bytes += mail.bodyBytes;
    for (auto _ : state)
        for (const auto& mail : mails)
            benchmark::DoNotOptimize(render(mail.message, metadata));
    // The byte rate counts the mail bodies going in, not the pages or Markdown coming out, so the
    // two formats can be compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mails.size()));
    state.counters["mails"] = static_cast<double>(mails.size());
}

void htmlPages(benchmark::State& state) {
    renderCorpus(state, [](const GmailFullMessage& message, const MessageRecord& metadata) {
        return MessageHTMLRenderer::render(message, metadata, std::nullopt,
                                           MessageMarkdownRenderer::AttachmentsRenderMode::metadataOnly(), {},
                                           false, false);
    });
}

void markdownFiles(benchmark::State& state) {
    renderCorpus(state, [](const GmailFullMessage& message, const MessageRecord& metadata) {
        return MessageMarkdownRenderer::render(message, metadata, std::nullopt,
                                               MessageMarkdownRenderer::AttachmentsRenderMode::metadataOnly(),
                                               {}, false, false, true);
    });
}

BENCHMARK(htmlPages)->Unit(benchmark::kMillisecond);
BENCHMARK(markdownFiles)->Unit(benchmark::kMillisecond);

// Hostile nesting, which the parser builds in time quadratic in its depth: each must stay
// well under a second. The last two sit just below the depth where the text stands in.
GmailFullMessage nested(const std::string& open, const std::string& close, std::int64_t depth) {
    std::string html;
    for (std::int64_t i = 0; i < depth; ++i)
        html += open;
    // The text sits at the innermost level: a depth of 2 with divs gives
    // `<div><div>deep</div></div>`. When `open` holds several tags, `close` must list theirs in
    // reverse order.
    html += "deep";
    for (std::int64_t i = 0; i < depth; ++i)
        html += close;
    return bench::mailWithBody("text/html", html, "Re: Quarterly plans");
}

// The callers pass a temporary message, which lives until this call returns, so it is built once
// and stays valid for the whole loop.
template <typename Render>
void renderNested(benchmark::State& state, const GmailFullMessage& message, Render render) {
    const MessageRecord metadata = bench::renderedRecord();
    for (auto _ : state)
        benchmark::DoNotOptimize(render(message, metadata));
}

// Takes the same arguments as `htmlPages`; keep the two alike, or the nested and corpus figures no
// longer measure the same settings.
std::string nestedPage(const GmailFullMessage& message, const MessageRecord& metadata) {
    return MessageHTMLRenderer::render(message, metadata, std::nullopt,
                                       MessageMarkdownRenderer::AttachmentsRenderMode::metadataOnly(), {},
                                       false, false);
}

// Likewise matches the settings of `markdownFiles`.
std::string nestedMarkdown(const GmailFullMessage& message, const MessageRecord& metadata) {
    return MessageMarkdownRenderer::render(message, metadata, std::nullopt,
                                           MessageMarkdownRenderer::AttachmentsRenderMode::metadataOnly(), {},
                                           false, false, true);
}

void nestedDivPage(benchmark::State& state) {
    renderNested(state, nested("<div>", "</div>", state.range(0)), nestedPage);
}
void nestedDivMarkdown(benchmark::State& state) {
    renderNested(state, nested("<div>", "</div>", state.range(0)), nestedMarkdown);
}
// Each level opens two elements, a list and an item, so a depth of 3,990 makes 7,980 elements,
// close to the 7,990 of the div case.
void nestedListItemPage(benchmark::State& state) {
    renderNested(state, nested("<ul><li>", "</li></ul>", state.range(0)), nestedPage);
}
void nestedListItemMarkdown(benchmark::State& state) {
    renderNested(state, nested("<ul><li>", "</li></ul>", state.range(0)), nestedMarkdown);
}

// The depth of 7,990 comes last and is the one below the limit, where the nested tree itself is
// rendered; the two larger depths lie beyond it.
BENCHMARK(nestedDivPage)->Arg(40'000)->Arg(100'000)->Arg(7'990)->Unit(benchmark::kMillisecond);
BENCHMARK(nestedDivMarkdown)->Arg(40'000)->Arg(100'000)->Arg(7'990)->Unit(benchmark::kMillisecond);
// 20,000 levels open 40,000 elements, as many as the smaller of the two deep div cases.
BENCHMARK(nestedListItemPage)->Arg(20'000)->Arg(3'990)->Unit(benchmark::kMillisecond);
BENCHMARK(nestedListItemMarkdown)->Arg(20'000)->Arg(3'990)->Unit(benchmark::kMillisecond);

} // namespace
