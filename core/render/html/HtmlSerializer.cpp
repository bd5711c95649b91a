// Serialisation by the HTML standard's fragment serialisation rules, plus "<" and ">"
// escaped in attribute values: a parser that reads raw text differently (scripting on)
// then still finds no markup inside a value.

#include "core/platform/HtmlEscaping.h"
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

// The namespace counts: an SVG element that happens to be called "link" is not void and gets its
// end tag.
bool isVoid(const Node& node) {
    static constexpr std::array<std::string_view, 18> names{
        "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
        "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
    return node.isElement() && node.elementNamespace() == Namespace::html && isOneOf(node.name(), names);
}

// Takes the text's parent because that decides how the text is read back: character references are
// not decoded inside these elements, so an escaped "<" in a style sheet would come back as "&lt;".
// A text without a parent is escaped.
bool holdsRawText(const Node* parent) {
    static constexpr std::array<std::string_view, 7> names{"style",   "script",   "xmp",      "iframe",
                                                           "noembed", "noframes", "plaintext"};
    return parent && parent->isElement() && parent->elementNamespace() == Namespace::html &&
           isOneOf(parent->name(), names);
}

// Does not check for an element, as `writeStart` asks only about elements. A pre holding "\na" is
// written with "\n\na" after its start tag, of which the parser drops the first line feed.
bool startsWithDroppedLineFeed(const Node& node) {
    static constexpr std::array<std::string_view, 3> names{"pre", "textarea", "listing"};
    return node.elementNamespace() == Namespace::html && isOneOf(node.name(), names);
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
            appendEscapedHTML(out, node.text(), {.doubleQuote = false, .noBreakSpace = true});
        return;
    case NodeType::element:
        out += '<';
        out += node.name();
        for (const auto& attribute : node.attributes()) {
            out += ' ';
            out += attribute.name;
            out += "=\"";
            appendEscapedHTML(out, attribute.value, {.doubleQuote = true, .noBreakSpace = true});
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

// Can be called for a node of any type; those other than elements have no end to write.
void writeEnd(std::string& out, const Node& node) {
    if (!node.isElement() || isVoid(node))
        return;
    out += "</";
    out += node.name();
    out += '>';
}

// Follows the child, sibling and parent links instead of recursing, so a deep tree costs no call
// stack. For a p holding the text "a" and a b with the text "c", it writes p's start, "a", b's
// start and "c", then climbs, ending b and p, and stops at `top`.
void serialize(std::string& out, const Node& top) {
    const Node* node = &top;
    while (true) {
        writeStart(out, *node);
        // Children of a void element are left out: with no end tag to close it, they would be read
        // back as its siblings.
        if (node->firstChild() && !isVoid(*node)) {
            node = node->firstChild();
            continue;
        }
        writeEnd(out, *node);
        // Ends each ancestor whose last child has just been written. Testing for `top` first keeps
        // the walk from going on to the siblings or the parent of the node it was given.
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

// Each child is a walk of its own, but its text still sees its real parent, so the inner HTML of a
// script comes out unescaped although the script's tags are not written.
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
