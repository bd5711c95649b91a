// Serialisation by the HTML standard's fragment serialisation rules, plus "<" and ">"
// escaped in attribute values: a parser that reads raw text differently (scripting on)
// then still finds no markup inside a value.

#include "core/render/html/HtmlDocument.h"

#include <array>
#include <string_view>

namespace corvane::html {
namespace {

bool isOneOf(std::string_view name, const auto& names) {
    for (std::string_view candidate : names)
        if (name == candidate)
            return true;
    return false;
}

bool isVoid(const Node& node) {
    static constexpr std::array<std::string_view, 18> names{
        "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
        "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
    return node.isElement() && node.elementNamespace() == Namespace::html && isOneOf(node.name(), names);
}

bool holdsRawText(const Node* parent) {
    static constexpr std::array<std::string_view, 7> names{"style",   "script",   "xmp",      "iframe",
                                                           "noembed", "noframes", "plaintext"};
    return parent && parent->isElement() && parent->elementNamespace() == Namespace::html &&
           isOneOf(parent->name(), names);
}

bool startsWithDroppedLineFeed(const Node& node) {
    static constexpr std::array<std::string_view, 3> names{"pre", "textarea", "listing"};
    return node.elementNamespace() == Namespace::html && isOneOf(node.name(), names);
}

constexpr std::string_view noBreakSpace = "\xC2\xA0";

void appendEscaped(std::string& out, std::string_view text, bool inAttribute) {
    // Runs without a character to escape are copied whole; 0xC2 may start a no-break space.
    const std::string_view special =
        inAttribute ? std::string_view("&<>\"\xC2") : std::string_view("&<>\xC2");
    std::size_t start = 0;
    while (true) {
        const std::size_t i = text.find_first_of(special, start);
        out.append(text.substr(start, i == std::string_view::npos ? std::string_view::npos : i - start));
        if (i == std::string_view::npos)
            return;
        start = i + 1;
        switch (text[i]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            if (text.substr(i, 2) == noBreakSpace) {
                out += "&nbsp;";
                start = i + 2;
            } else {
                out += text[i];
            }
        }
    }
}

void writeStart(std::string& out, const Node& node) {
    switch (node.type()) {
    case NodeType::document:
        return;
    case NodeType::doctype:
        out += "<!DOCTYPE " + node.name() + ">";
        return;
    case NodeType::comment:
        out += "<!--" + node.text() + "-->";
        return;
    case NodeType::text:
        if (holdsRawText(node.parent()))
            out += node.text();
        else
            appendEscaped(out, node.text(), false);
        return;
    case NodeType::element:
        out += '<';
        out += node.name();
        for (const auto& attribute : node.attributes()) {
            out += ' ';
            out += attribute.name;
            out += "=\"";
            appendEscaped(out, attribute.value, true);
            out += '"';
        }
        out += '>';
        // The parser drops one line feed right after these start tags; writing one keeps
        // a text that begins with a line feed intact when the page is read again.
        if (startsWithDroppedLineFeed(node))
            out += '\n';
        return;
    }
}

void writeEnd(std::string& out, const Node& node) {
    if (!node.isElement() || isVoid(node))
        return;
    out += "</";
    out += node.name();
    out += '>';
}

void serialize(std::string& out, const Node& top) {
    const Node* node = &top;
    while (true) {
        writeStart(out, *node);
        if (node->firstChild() && !isVoid(*node)) {
            node = node->firstChild();
            continue;
        }
        writeEnd(out, *node);
        while (node != &top && !node->nextSibling()) {
            node = node->parent();
            writeEnd(out, *node);
        }
        if (node == &top)
            return;
        node = node->nextSibling();
    }
}

} // namespace

std::string Document::outerHtml(const Node& node) {
    std::string out;
    serialize(out, node);
    return out;
}

std::string Document::innerHtml(const Node& node) {
    std::string out;
    for (const Node* child = node.firstChild(); child; child = child->nextSibling())
        serialize(out, *child);
    return out;
}

std::string Document::outerHtml() const {
    return innerHtml(*root_);
}

} // namespace corvane::html
