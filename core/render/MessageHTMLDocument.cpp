#include "core/platform/AsciiText.h"
#include "core/platform/HtmlEscaping.h"
#include "core/platform/Utf8.h"
#include "core/render/AddressProbe.h"
#include "core/render/ContentID.h"
#include "core/render/html/FlatText.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/html/NamespaceConfusion.h"
#include "core/render/MessageHTMLRenderer.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <array>

namespace corvane::MessageHTMLRenderer {
namespace {

using MessageMarkdownRenderer::MetadataEntry;

// noscript, noembed, noframes and xmp are read one way with scripting off (as here) and
// another by a browser with scripting on; template content is inert here but not once
// moved. None of them may survive, or markup hidden in them runs in the user's browser.
constexpr std::string_view activeContent =
    "script, iframe, frame, frameset, object, embed, applet, portal, base, meta[http-equiv], meta[charset], "
    "noscript, noembed, noframes, xmp, template";

// SVG animations change attributes once the page shows, past every check of their written
// values: a link's target set to javascript: runs script in a browser, and one set to
// about:blank takes the message out of its window. (Only in SVG: an HTML element of such a
// name is an unknown one.)
constexpr std::string_view svgAnimations =
    "animate, animateColor, animateMotion, animateTransform, discard, set";

bool isURLAttribute(std::string_view key) {
    static constexpr std::array<std::string_view, 4> urlAttributes{"href", "xlink:href", "action",
                                                                   "formaction"};
    for (const auto attribute : urlAttributes)
        if (key == attribute)
            return true;
    return false;
}

void sanitizeAttributes(html::Node& element, const std::map<std::string, std::string>& images) {
    const std::vector<html::Attribute> snapshot = element.attributes();
    for (const auto& attribute : snapshot) {
        const std::string key = ascii::lowercased(attribute.name);
        if (key.starts_with("on") || key == "srcdoc") {
            element.removeAttribute(attribute.name);
            continue;
        }
        const std::string v = addressProbe(attribute.value);
        if (v.starts_with("javascript:") || v.starts_with("vbscript:")) {
            element.removeAttribute(attribute.name);
            continue;
        }
        if (isURLAttribute(key) && v.starts_with("data:")) {
            element.removeAttribute(attribute.name);
            continue;
        }
        if ((key == "src" || key == "background") &&
            unicode::lowercased(unicode::trim(attribute.value, unicode::isWhitespace)).starts_with("cid:")) {
            const auto found = images.find(normalizeContentID(attribute.value));
            if (found != images.end())
                element.setAttribute(attribute.name, "../" + unicode::percentEncodedPath(found->second));
        }
    }
}

// Tag names may hold almost any character, but the parser does not match the end tags of
// names with unusual ASCII (a vertical tab, say) and nests the next page read differently
// every time. Such elements are made up anyway; their content stays.
bool hasUnusualName(const html::Node& element) {
    for (const char c : element.name()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool usual = byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
        if (!usual)
            return true;
    }
    return false;
}

// SVG and MathML have no elements named as the HTML table and document parts, but a parser that
// looks for its insertion mode by names alone (gumbo, reading the page back) takes one for the HTML
// element, and reads the rest of the page anew every time. Their content stays.
bool isNamedAsDocumentPart(const html::Node& element) {
    static constexpr std::array<std::string_view, 12> names{"html",     "frameset", "select", "caption",
                                                            "colgroup", "col",      "tbody",  "thead",
                                                            "tfoot",    "tr",       "td",     "th"};
    if (element.elementNamespace() == html::Namespace::html)
        return false;
    const std::string name = ascii::lowercased(element.name());
    for (const auto part : names)
        if (name == part)
            return true;
    return false;
}

// Where an a start tag stops looking for an open link to close: the elements that bound the
// default scope.
bool boundsLinks(const html::Node& element) {
    static constexpr std::array<std::string_view, 9> htmlNames{"applet", "caption", "html",   "table",   "td",
                                                               "th",     "marquee", "object", "template"};
    static constexpr std::array<std::string_view, 6> mathmlNames{"mi", "mo",    "mn",
                                                                 "ms", "mtext", "annotation-xml"};
    static constexpr std::array<std::string_view, 3> svgNames{"foreignObject", "desc", "title"};
    const auto named = [&](const auto& names) {
        return std::find(names.begin(), names.end(), element.name()) != names.end();
    };
    switch (element.elementNamespace()) {
    case html::Namespace::html:
        return named(htmlNames);
    case html::Namespace::mathml:
        return named(mathmlNames);
    case html::Namespace::svg:
        return named(svgNames);
    }
    return false;
}

// A link the rules put inside another link with nothing between them that bounds the scope (it was
// moved in front of a table): written out, its start tag closes the outer link, and no reading of
// the page builds the tree again. It goes, its content stays in the link around it.
bool isInsideLink(const html::Node& link) {
    if (!link.is("a") || link.elementNamespace() != html::Namespace::html)
        return false;
    for (const html::Node* up = link.parent(); up && up->isElement(); up = up->parent()) {
        if (up->is("a") && up->elementNamespace() == html::Namespace::html)
            return true;
        if (boundsLinks(*up))
            return false;
    }
    return false;
}

// Steps that remove active content, in their order.
void sanitizeTree(html::Document& document, const std::map<std::string, std::string>& images) {
    for (html::Node* node : document.select(activeContent))
        document.remove(*node);
    for (html::Node* node : document.select(svgAnimations))
        if (node->elementNamespace() == html::Namespace::svg)
            document.remove(*node);
    for (html::Node* form : document.select("form"))
        document.unwrap(*form);
    for (html::Node* element : document.allElements()) {
        sanitizeAttributes(*element, images);
        if (hasUnusualName(*element) || isNamedAsDocumentPart(*element) || isInsideLink(*element))
            document.unwrap(*element);
    }
    html::removeNamespaceConfusion(document);
}

bool hasDoctype(const html::Document& document) {
    for (const html::Node* child = document.root().firstChild(); child; child = child->nextSibling())
        if (child->isDoctype())
            return true;
    return false;
}

// A tree that does not read back the same after this many passes is given up on.
constexpr int maximumSanitiseRounds = 6;

std::string headMarkup(const std::vector<MetadataEntry>& entries,
                       const std::optional<std::string_view>& title) {
    std::vector<std::string> lines{"<meta charset=\"utf-8\">"};
    if (title)
        lines.push_back("<title>" + escapeHTML(MessageMarkdownRenderer::cleanedValue(*title)) + "</title>");
    const auto meta = [&](const std::string& key, std::string_view value) {
        lines.push_back("<meta name=\"" + key + "\" content=\"" +
                        escapeHTML(MessageMarkdownRenderer::cleanedValue(value)) + "\">");
    };
    for (const auto& entry : entries) {
        switch (entry.kind) {
        case MetadataEntry::Kind::field:
            meta(entry.key, entry.value);
            break;
        case MetadataEntry::Kind::list:
            for (const auto& value : entry.values)
                meta(entry.key, value);
            break;
        case MetadataEntry::Kind::flag:
            meta(entry.key, "true");
            break;
        }
    }
    std::string markup;
    for (const auto& line : lines)
        markup += line + "\n";
    return markup;
}

std::string parsedDocument(std::string_view html, std::string_view title,
                           const std::vector<MetadataEntry>& entries,
                           const std::map<std::string, std::string>& inlineImagePaths) {
    html::Document document = html::Document::parse(html);
    const bool hadDoctype = hasDoctype(document);
    sanitizeTree(document, inlineImagePaths);

    // A browser reads the page, not our tree: broken markup can make a tree whose
    // serialisation reads back differently (and the added document type can switch the
    // parser out of quirks mode). Sanitise what the page reads back as, until nothing changes.
    std::string serialised = (hadDoctype ? "" : "<!DOCTYPE html>") + document.outerHtml();
    for (int round = 0;; ++round) {
        if (round == maximumSanitiseRounds)
            throw html::HtmlParseError();
        // The tree read before goes first: two at once would double the peak.
        {
            const html::Document previous = std::move(document);
        }
        document = html::Document::readBack(serialised);
        sanitizeTree(document, inlineImagePaths);
        std::string again = document.outerHtml();
        if (again == serialised)
            break;
        serialised = std::move(again);
    }
    if (!hadDoctype)
        document.remove(*document.root().firstChild());

    html::Node* head = document.head();
    if (!head)
        return {};
    const bool hasTitle = !document.select("title", *head).empty();
    document.prependHtml(*head, "\n" + headMarkup(entries, hasTitle ? std::nullopt : std::optional(title)));

    std::string page = document.outerHtml();
    if (!hasDoctype(document))
        page = "<!DOCTYPE html>\n" + page;
    if (!page.ends_with('\n'))
        page += '\n';
    return page;
}

// Its text, escaped, as the page.
std::string textDocument(std::string_view html, std::string_view title,
                         const std::vector<MetadataEntry>& entries,
                         const std::map<std::string, std::string>& inlineImagePaths) {
    return parsedDocument("<pre style=\"white-space: pre-wrap\">\n" + escapeHTML(html::flatText(html)) +
                              "</pre>",
                          title, entries, inlineImagePaths);
}

} // namespace

std::string sanitizedDocument(std::string_view html, std::string_view title,
                              const std::vector<MetadataEntry>& entries,
                              const std::map<std::string, std::string>& inlineImagePaths) {
    try {
        return parsedDocument(html, title, entries, inlineImagePaths);
    } catch (const html::HtmlBudgetError&) {
        // Its tree was refused the memory it asked for: the page shows its text instead.
        return textDocument(html, title, entries, inlineImagePaths);
    }
}

} // namespace corvane::MessageHTMLRenderer
