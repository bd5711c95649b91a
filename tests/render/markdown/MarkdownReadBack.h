#pragma once

// Reads converted Markdown back with cmark-gfm, as a Markdown viewer would, to see what the
// converter really produced: raw HTML nodes and link and image destinations.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

struct RawHtml {
    std::string literal;
    bool inTableCell;
};

// Calls `visit` with every node of the Markdown's document, on entering it.
inline void visitMarkdownNodes(const std::string& markdown, const std::function<void(cmark_node*)>& visit) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter"}) {
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* document = cmark_parser_finish(parser);
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        if (event == CMARK_EVENT_ENTER)
            visit(cmark_iter_get_node(iter));
    }
    cmark_iter_free(iter);
    cmark_node_free(document);
    cmark_parser_free(parser);
}

// The raw HTML nodes that cmark-gfm finds in the Markdown, with where they stand.
inline std::vector<RawHtml> rawHtmlNodes(const std::string& markdown) {
    std::vector<RawHtml> found;
    visitMarkdownNodes(markdown, [&](cmark_node* node) {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type != CMARK_NODE_HTML_INLINE && type != CMARK_NODE_HTML_BLOCK)
            return;
        bool inCell = false;
        for (cmark_node* up = cmark_node_parent(node); up != nullptr; up = cmark_node_parent(up)) {
            if (std::string_view(cmark_node_get_type_string(up)) == "table_cell")
                inCell = true;
        }
        found.push_back({cmark_node_get_literal(node), inCell});
    });
    return found;
}

// The destinations of the Markdown's links and images, in document order.
inline std::vector<std::string> linkAndImageDestinations(const std::string& markdown) {
    std::vector<std::string> found;
    visitMarkdownNodes(markdown, [&](cmark_node* node) {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE)
            found.emplace_back(cmark_node_get_url(node));
    });
    return found;
}

// The text a Markdown viewer shows: text and code, without markup, link destinations or raw HTML.
inline std::string visibleText(const std::string& markdown) {
    std::string text;
    visitMarkdownNodes(markdown, [&](cmark_node* node) {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_CODE_BLOCK)
            text += cmark_node_get_literal(node);
        else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
            text += '\n';
    });
    return text;
}

// Whether a colour span's value is one the converter keeps: ASCII only from "#(),.% -", lower-case
// letters and digits, and any other text as letters or numbers (no quote, ";" or bracket can
// reach the style attribute).
inline bool isKeptColorValue(std::string_view value) {
    static constexpr std::string_view keptASCII = "#(),.% -abcdefghijklmnopqrstuvwxyz0123456789";
    return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || keptASCII.find(c) != std::string_view::npos;
    });
}

// Simple Markdown writes raw HTML only for line breaks in table cells; formatted Markdown
// adds the inline tags for what Markdown cannot express.
inline bool isIntended(const RawHtml& html, bool formatted) {
    if (html.literal == "<br>")
        return html.inTableCell;
    if (!formatted)
        return false;
    static const std::regex tags(R"(</?(u|sup|sub|mark|del|strong|em)>|</span>)");
    if (std::regex_match(html.literal, tags))
        return true;
    std::string_view literal = html.literal;
    if (!literal.ends_with("\">"))
        return false;
    literal.remove_suffix(2);
    for (const std::string_view opening : {"<span style=\"color: ", "<span style=\"background-color: "}) {
        if (literal.starts_with(opening))
            return isKeptColorValue(literal.substr(opening.size()));
    }
    return false;
}

} // namespace corvane::testing
