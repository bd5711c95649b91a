// The rules for tokens in SVG and MathML content.

#include "core/render/html/TreeBuilder.h"

namespace corvane::html {
namespace {

using kinds::Name;

bool breaksOutOfForeignContent(const Token& tag, Name name) {
    if (kinds::isIn(name, kinds::breaksOutOfForeign))
        return true;
    if (name != Name::font)
        return false;
    for (const TokenAttribute& attribute : tag.attributes)
        if (attribute.name == "color" || attribute.name == "face" || attribute.name == "size")
            return true;
    return false;
}

} // namespace

void TreeBuilder::processInForeignContent(Input& input) {
    if (input.isCharacters()) {
        if (input.characters.find('\0') == std::string_view::npos)
            return insertCharacters(input.characters);
        std::string replaced;
        for (const char c : input.characters) {
            if (c == '\0')
                replaced += "\xEF\xBF\xBD";
            else
                replaced += c;
        }
        return insertCharacters(replaced);
    }
    const CurrentKind current = adjustedCurrentKind();
    const bool breaksOut = (input.isStart() && breaksOutOfForeignContent(*input.tag, input.name)) ||
                           input.isEnd(Name::br) || input.isEnd(Name::p);
    if (breaksOut) {
        // Back to the nearest element where HTML content goes, and by its rules.
        while (!unmade_.empty() && !unmade_.top().mathmlTextIntegration && !unmade_.top().htmlIntegration)
            unmade_.pop();
        while (unmade_.empty()) {
            const OpenElements::Element& top = open_.current();
            if (top.ns == Namespace::html || top.mathmlTextIntegration || top.htmlIntegration)
                break;
            pop();
        }
        // A start tag goes to the dispatcher, which now takes it by the HTML rules (or as the
        // full tree does); the end tags go by the insertion mode, whatever the current node.
        if (input.isStart())
            return process(input);
        return processByMode(input);
    }
    if (input.isStart()) {
        const bool selfClosing = input.tag->selfClosing;
        if (!insertForeignElement(input, current.ns)) {
            if (!selfClosing)
                pushUnmade(input, current.ns); // Depth, Nodes
            return;
        }
        if (selfClosing)
            pop();
        return;
    }
    // An end tag closes the nearest SVG or MathML element of its name, unless an HTML element
    // comes first, which leaves the tag to the HTML rules.
    const std::string& name = input.tagName();
    if (const int unmade = unmade_.topmostNamed(name); unmade >= 0)
        return unmade_.popThrough(static_cast<std::size_t>(unmade));
    const int foreign = open_.topmostForeignNamed(name);
    if (foreign >= 0 && foreign > open_.topmostHtml())
        return popThrough(static_cast<std::size_t>(foreign));
    processByMode(input);
}

} // namespace corvane::html
