#include "app/ui/conversation/page/MarkdownPage.h"

#include "app/ui/conversation/page/MessagePage.h"
#include "core/render/html/FlatText.h"
#include "core/render/html/HtmlDocument.h"
#include "core/text/UnicodeText.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <mutex>

namespace corvane {
namespace {

constexpr std::string_view messageStylesheet = R"css(
<meta name="color-scheme" content="light dark">
<style>
:root { color-scheme: light dark; }
html { -webkit-text-size-adjust: none; }
body { margin: 0; padding: 16px 16px 32px; font: 13px/1.5 -apple-system, system-ui, sans-serif; color: CanvasText; background: transparent; overflow-wrap: anywhere; }
body > :first-child { margin-top: 0; }
p, ul, ol, blockquote, pre, table { margin: 0 0 10px; }
h1, h2, h3, h4, h5, h6 { margin: 18px 0 8px; line-height: 1.25; }
h1 { font-size: 20px; } h2 { font-size: 17px; } h3 { font-size: 15px; } h4, h5, h6 { font-size: 13px; }
ul, ol { padding-left: 22px; }
li > p { margin: 0; }
a { color: LinkText; }
blockquote { padding: 0 0 0 12px; border-left: 3px solid color-mix(in srgb, CanvasText 22%, transparent); color: color-mix(in srgb, CanvasText 65%, transparent); }
code, pre { font: 12px/1.45 ui-monospace, "SF Mono", Menlo, monospace; }
code { padding: 1px 4px; border-radius: 4px; background: color-mix(in srgb, CanvasText 8%, transparent); }
pre { padding: 8px 10px; border-radius: 6px; background: color-mix(in srgb, CanvasText 6%, transparent); overflow-x: auto; }
pre code { padding: 0; background: none; }
table { border-collapse: collapse; display: block; overflow-x: auto; }
th, td { padding: 4px 8px; border: 1px solid color-mix(in srgb, CanvasText 18%, transparent); vertical-align: top; }
th { font-weight: 600; }
img { max-width: 100%; height: auto; }
hr { border: 0; border-top: 1px solid color-mix(in srgb, CanvasText 18%, transparent); margin: 16px 0; }
</style></head>
<body>
)css";

std::string escapedPre(std::string_view body) {
    std::string escaped = "<pre>";
    for (char c : body) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped + "</pre>";
}

// Raw HTML in a message body may carry elements that act on the page rather than show
// something: a refresh, a new base for its links, preconnects and style sheets.
std::string neutraliseHeadElements(std::string_view html) {
    static const unicode::Regex element(R"(<(/?)(link|meta|base)\b)",
                                        unicode::Regex::Options::caseInsensitive);
    return element.replaceEach(
        html, [](const std::vector<std::string>& groups) { return "&lt;" + groups[1] + groups[2]; });
}

// Raw HTML in a message body may link to an `about:` page, which would replace the message:
// the same targets go as from a message's own HTML. The body's HTML is parsed as the page's
// body holds it (bounded as every message's HTML is), and written out again only when something
// went.
std::string withoutAboutTargets(std::string html, std::string_view body) {
    try {
        html::Document document =
            html::Document::parse("<!DOCTYPE html><html><head></head><body>" + html + "</body></html>");
        const html::Node* holder = document.body();
        if (!holder) {
            return escapedPre(body);
        }
        return dropAboutTargets(document) ? html::Document::innerHtml(*holder) : html;
    } catch (const std::exception&) {
        return escapedPre(body);
    }
}

} // namespace

std::string renderMarkdown(std::string_view body) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_UNSAFE);
    if (!parser) {
        return escapedPre(body);
    }
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser, extension);
        }
    }
    cmark_parser_feed(parser, body.data(), body.size());
    cmark_node* document = cmark_parser_finish(parser);
    if (!document) {
        cmark_parser_free(parser);
        return escapedPre(body);
    }
    char* rendered =
        cmark_render_html(document, CMARK_OPT_UNSAFE, cmark_parser_get_syntax_extensions(parser));
    std::string html;
    const bool produced = rendered != nullptr;
    if (rendered) {
        html = rendered;
        cmark_get_default_mem_allocator()->free(rendered);
    }
    cmark_node_free(document);
    cmark_parser_free(parser);
    if (!produced) {
        return escapedPre(body);
    }
    return withoutAboutTargets(neutraliseHeadElements(html), body);
}

std::string textPage(std::string_view html) {
    return markdownPage(escapedPre(html::flatText(html)));
}

std::string markdownPage(std::string_view bodyHTML) {
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">";
    page += contentPolicyMeta;
    page += messageStylesheet;
    page += bodyHTML;
    page += "\n</body></html>";
    return page;
}

} // namespace corvane
