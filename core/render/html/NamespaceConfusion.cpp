#include "core/render/html/NamespaceConfusion.h"

#include "core/platform/AsciiText.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane::html {
namespace {

template <std::size_t N> bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Start tags that end foreign content when they appear inside it.
bool breaksOutOfForeignContent(const Node& element) {
    static constexpr std::array<std::string_view, 44> names{
        "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
        "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
        "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
        "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"};
    const std::string name = ascii::lowercased(element.name());
    if (isOneOf(name, names))
        return true;
    return name == "font" &&
           (element.hasAttribute("color") || element.hasAttribute("face") || element.hasAttribute("size"));
}

bool isMathMLTextIntegrationPoint(const Node& element) {
    static constexpr std::array<std::string_view, 5> names{"mi", "mo", "mn", "ms", "mtext"};
    return element.elementNamespace() == Namespace::mathml && isOneOf(element.name(), names);
}

bool isHTMLIntegrationPoint(const Node& element) {
    if (element.elementNamespace() == Namespace::svg)
        return element.name() == "foreignObject" || element.name() == "desc" || element.name() == "title";
    if (element.elementNamespace() == Namespace::mathml && element.name() == "annotation-xml") {
        const std::string encoding = ascii::lowercased(element.attributeOrEmpty("encoding"));
        return encoding == "text/html" || encoding == "application/xhtml+xml";
    }
    return false;
}

// The namespace the parser gives `element` as a child of `parent`, or nothing when no
// position there can hold it.
std::optional<Namespace> expectedNamespace(const Node& element, const Node& parent) {
    const std::string& name = element.name();
    const auto byHTMLRules = [&] {
        if (name == "svg")
            return Namespace::svg;
        if (name == "math")
            return Namespace::mathml;
        return Namespace::html;
    };
    if (parent.elementNamespace() == Namespace::html || isHTMLIntegrationPoint(parent))
        return byHTMLRules();
    if (isMathMLTextIntegrationPoint(parent)) {
        if (name == "mglyph" || name == "malignmark")
            return Namespace::mathml;
        return byHTMLRules();
    }
    if (parent.elementNamespace() == Namespace::mathml && parent.name() == "annotation-xml" && name == "svg")
        return Namespace::svg;
    if (breaksOutOfForeignContent(element))
        return std::nullopt;
    return parent.elementNamespace();
}

} // namespace

void removeNamespaceConfusion(Document& document) {
    Node& root = document.root();
    for (Node* node = root.nextInTree(root); node;) {
        const Node* parent = node->parent();
        if (node->isElement() && parent && parent->isElement() &&
            expectedNamespace(*node, *parent) != node->elementNamespace()) {
            Node* next = node->nextOutside(root);
            document.remove(*node);
            node = next;
            continue;
        }
        node = node->nextInTree(root);
    }
}

} // namespace corvane::html
