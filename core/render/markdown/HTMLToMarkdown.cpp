#include "core/render/markdown/HTMLToMarkdown.h"

#include "core/render/html/FlatText.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/markdown/DomWalker.h"
#include "core/render/markdown/MarkdownEscaping.h"
#include "core/render/markdown/MarkdownWriter.h"

namespace corvane {
namespace {

// Each line of the text as a paragraph of its own, escaped so that nothing in it reads as
// Markdown or HTML.
std::string escapedParagraphs(std::string_view text) {
    std::string markdown;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto line = text.substr(start, end - start);
        if (!line.empty()) {
            if (!markdown.empty())
                markdown += "\n\n";
            markdown += markdown::escapeLineStart(markdown::escapeText(line, false));
        }
        start = end + 1;
    }
    return markdown;
}

} // namespace

std::string convertHTMLToMarkdown(std::string_view html,
                                  const std::map<std::string, std::string>& inlineImagePaths,
                                  bool formatted) {
    std::optional<html::Document> document;
    try {
        document.emplace(html::Document::parse(html));
    } catch (const html::HtmlBudgetError&) {
        // Its tree was refused the memory it asked for: its text stands in for it.
        return escapedParagraphs(html::flatText(html));
    }
    const html::Node* body = document->body();
    const html::Node& start = body != nullptr ? *body : document->root();

    markdown::DomWalker walker(inlineImagePaths);
    walker.walk(start, {});
    walker.flushInlines();
    std::vector<markdown::BlockOp> ops = walker.takeOps();
    // The tree goes before the text is written: the two at once would add up.
    document.reset();
    return markdown::MarkdownWriter(std::move(ops), formatted).markdown();
}

} // namespace corvane
