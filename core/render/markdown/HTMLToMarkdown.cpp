#include "core/render/markdown/HTMLToMarkdown.h"

#include "core/render/html/HtmlDocument.h"
#include "core/render/markdown/DomWalker.h"
#include "core/render/markdown/MarkdownWriter.h"

namespace corvane {

std::string convertHTMLToMarkdown(std::string_view html,
                                  const std::map<std::string, std::string>& inlineImagePaths,
                                  bool formatted) {
    std::optional<html::Document> document;
    try {
        document.emplace(html::Document::parse(html));
    } catch (const html::HtmlParseError&) {
        return {};
    }
    const html::Node* body = document->body();
    const html::Node& start = body != nullptr ? *body : document->root();

    markdown::DomWalker walker(inlineImagePaths);
    walker.walk(start, {});
    walker.flushInlines();
    return markdown::MarkdownWriter(walker.takeOps(), formatted).markdown();
}

} // namespace corvane
