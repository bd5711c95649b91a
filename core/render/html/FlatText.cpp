#include "core/render/html/FlatText.h"

#include "core/platform/AsciiText.h"
#include "core/render/html/ElementKinds.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/html/HtmlTokenizer.h"

namespace corvane::html {
namespace {

using kinds::Name;

// "<" written as a reference, so the parser sees flat text and only decodes character
// references; `literal` text has none to decode.
void appendText(std::string& flat, std::string_view text, bool literal) {
    for (const char c : text) {
        if (c == '<')
            flat += "&lt;";
        else if (c == '&' && literal)
            flat += "&amp;";
        else
            flat += c;
    }
}

// Lines without surrounding white space, at most one empty line in a row, none at the ends.
std::string tidyLines(std::string_view text) {
    std::string out;
    bool pendingBreak = false;
    bool pendingEmptyLine = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto line = ascii::trimmed(text.substr(start, end - start));
        if (line.empty()) {
            pendingEmptyLine = pendingBreak;
        } else {
            if (pendingBreak)
                out += pendingEmptyLine ? "\n\n" : "\n";
            out += line;
            pendingBreak = true;
            pendingEmptyLine = false;
        }
        start = end + 1;
    }
    return out;
}

} // namespace

std::string flatText(std::string_view html) {
    using Content = HtmlTokenizer::Content;
    std::string flat;
    HtmlTokenizer tokenizer(html);
    // Where the content of the element just started goes: shown, shown without references, or
    // left out.
    enum class Raw { none, shown, literal, hidden } raw = Raw::none;
    int templates = 0; // template contents are inert: no reader sees them
    for (const Token* token = &tokenizer.next(); token->kind != Token::Kind::end; token = &tokenizer.next()) {
        if (token->kind == Token::Kind::text) {
            if (raw != Raw::hidden && templates == 0)
                appendText(flat, token->text, raw == Raw::literal);
            continue;
        }
        const bool wasRaw = raw != Raw::none;
        raw = Raw::none;
        if (token->kind != Token::Kind::startTag && token->kind != Token::Kind::endTag)
            continue;
        if (token->name == "template") {
            templates += token->kind == Token::Kind::startTag ? 1 : templates > 0 ? -1 : 0;
            continue;
        }
        const Name name = kinds::nameOf(token->name);
        if (token->kind == Token::Kind::startTag && !wasRaw) {
            switch (name) {
            case Name::script:
                tokenizer.setContent(Content::scriptData, token->name);
                raw = Raw::hidden;
                continue;
            case Name::style:
            case Name::iframe:
            case Name::noembed:
            case Name::noframes:
                tokenizer.setContent(Content::rawText, token->name);
                raw = Raw::hidden;
                continue;
            case Name::title:
            case Name::textarea:
                tokenizer.setContent(Content::rcdata, token->name);
                raw = name == Name::title ? Raw::hidden : Raw::shown;
                continue;
            case Name::xmp:
                tokenizer.setContent(Content::rawText, token->name);
                raw = Raw::literal;
                continue;
            case Name::plaintext:
                tokenizer.setContent(Content::plainText, token->name);
                raw = Raw::literal;
                flat += '\n';
                continue;
            default:
                break;
            }
        }
        if (kinds::groupsOf(name) & kinds::breaksLine)
            flat += '\n';
    }
    std::string text;
    const Document document = Document::parse(flat);
    for (const Node* node = document.root().nextInTree(document.root()); node;
         node = node->nextInTree(document.root()))
        if (node->isText())
            text += node->text();
    return tidyLines(text);
}

} // namespace corvane::html
