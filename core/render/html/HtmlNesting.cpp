#include "core/render/html/HtmlNesting.h"

#include "core/platform/AsciiText.h"
#include "core/render/html/HtmlDocument.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <unordered_map>
#include <vector>

namespace corvane::html {
namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isTagSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (const auto candidate : names)
        if (name == candidate)
            return true;
    return false;
}

// The tokens of an HTML text as the parser's tokenizer splits them: text, start and end
// tags (attributes skipped), with comments, declarations and processing instructions
// dropped. Each byte is looked at a bounded number of times.
class TagScanner {
public:
    enum class Token { text, startTag, endTag, end };

    explicit TagScanner(std::string_view html) : html_(html) {}

    Token next() {
        afterDroppedEndTag_ = false;
        while (position_ < html_.size()) {
            if (html_[position_] != '<')
                return textUpTo(html_.find('<', position_));
            const std::string_view rest = html_.substr(position_);
            const char after = rest.size() > 1 ? rest[1] : '\0';
            if (rest.starts_with("<!--")) {
                skipComment();
                afterDroppedEndTag_ = false;
            } else if (after == '!' || after == '?') {
                skipPast('>', position_ + 2);
                afterDroppedEndTag_ = false;
            } else if (after == '/' && rest.size() > 2 && isLetter(rest[2])) {
                if (readTag(position_ + 2))
                    return Token::endTag;
                return Token::end;
            } else if (after == '/' && rest.size() > 2) {
                // "</>" is dropped; any other "</" that starts no tag is a comment.
                afterDroppedEndTag_ = rest[2] == '>';
                skipPast('>', position_ + 2);
            } else if (isLetter(after)) {
                if (readTag(position_ + 1))
                    return Token::startTag;
                return Token::end;
            } else {
                return textUpTo(html_.find('<', position_ + 1));
            }
        }
        return Token::end;
    }

    std::string_view text() const { return text_; }
    const std::string& name() const { return name_; }
    bool selfClosing() const { return selfClosing_; }
    // Right after a dropped "</>": the parser then keeps that text as part of the tag's own,
    // and no foreign end tag matches the element by name.
    bool afterDroppedEndTag() const { return afterDroppedEndTag_; }
    // The tag's text after its name, as written.
    std::string_view attributes() const { return attributes_; }

    // The raw text of the element just started, up to its end tag, which is consumed too.
    std::string_view rawText() {
        const auto start = position_;
        for (auto at = html_.find("</", position_); at != std::string_view::npos;
             at = html_.find("</", at + 2)) {
            const auto candidate = html_.substr(at + 2, name_.size());
            const auto end = at + 2 + name_.size();
            if (ascii::equalsIgnoringCase(candidate, name_) &&
                (end == html_.size() || isTagSpace(html_[end]) || html_[end] == '/' || html_[end] == '>')) {
                position_ = at;
                const auto raw = html_.substr(start, at - start);
                readTag(at + 2);
                return raw;
            }
        }
        position_ = html_.size();
        return html_.substr(start);
    }

    // Everything left, as text (after "plaintext").
    std::string_view rest() {
        const auto start = position_;
        position_ = html_.size();
        return html_.substr(start);
    }

private:
    Token textUpTo(std::size_t end) {
        if (end == std::string_view::npos)
            end = html_.size();
        text_ = html_.substr(position_, end - position_);
        position_ = end;
        return Token::text;
    }

    void skipPast(char c, std::size_t from) {
        const auto at = html_.find(c, from);
        position_ = at == std::string_view::npos ? html_.size() : at + 1;
    }

    // Ends at "-->" or "--!>"; "<!-->" and "<!--->" are empty comments.
    void skipComment() {
        const auto rest = html_.substr(position_);
        if (rest.starts_with("<!-->")) {
            position_ += 5;
            return;
        }
        if (rest.starts_with("<!--->")) {
            position_ += 6;
            return;
        }
        for (auto at = html_.find("--", position_ + 4); at != std::string_view::npos;
             at = html_.find("--", at + 1)) {
            const auto after = html_.substr(at + 2);
            if (after.starts_with(">")) {
                position_ = at + 3;
                return;
            }
            if (after.starts_with("!>")) {
                position_ = at + 4;
                return;
            }
        }
        position_ = html_.size();
    }

    // Reads a tag's name from `from` and skips its attributes; false when the text ends
    // inside the tag, which the tokenizer then drops.
    bool readTag(std::size_t from) {
        std::size_t i = from;
        name_.clear();
        while (i < html_.size() && !isTagSpace(html_[i]) && html_[i] != '/' && html_[i] != '>')
            name_ += ascii::lowered(html_[i++]);
        selfClosing_ = false;
        const std::size_t attributesStart = i;
        while (i < html_.size()) {
            const char c = html_[i];
            if (isTagSpace(c)) {
                ++i;
            } else if (c == '>') {
                attributes_ = html_.substr(attributesStart, i - attributesStart);
                position_ = i + 1;
                return true;
            } else if (c == '/') {
                if (i + 1 < html_.size() && html_[i + 1] == '>') {
                    attributes_ = html_.substr(attributesStart, i - attributesStart);
                    selfClosing_ = true;
                    position_ = i + 2;
                    return true;
                }
                ++i;
            } else {
                ++i;
                while (i < html_.size() && !isTagSpace(html_[i]) && html_[i] != '/' && html_[i] != '>' &&
                       html_[i] != '=')
                    ++i;
                while (i < html_.size() && isTagSpace(html_[i]))
                    ++i;
                if (i < html_.size() && html_[i] == '=') {
                    ++i;
                    while (i < html_.size() && isTagSpace(html_[i]))
                        ++i;
                    if (i < html_.size() && (html_[i] == '"' || html_[i] == '\'')) {
                        const auto close = html_.find(html_[i], i + 1);
                        i = close == std::string_view::npos ? html_.size() : close + 1;
                    } else {
                        while (i < html_.size() && !isTagSpace(html_[i]) && html_[i] != '>')
                            ++i;
                    }
                }
            }
        }
        position_ = html_.size();
        return false;
    }

    std::string_view html_;
    std::size_t position_ = 0;
    std::string_view text_;
    std::string name_;
    std::string_view attributes_;
    bool selfClosing_ = false;
    bool afterDroppedEndTag_ = false;
};

// What the tree-building rules say of a tag name.
enum Trait : unsigned {
    heading = 1u << 0,
    voidElement = 1u << 1,
    specialElement = 1u << 2,
    formatting = 1u << 3,
    marker = 1u << 4, // formatting elements opened inside are not reopened outside it
    scopeBoundary = 1u << 5,
    tableScopeBoundary = 1u << 6,
    closesParagraph = 1u << 7, // a start tag that closes an open p first (a table does not, in quirks mode)
    endsInScope = 1u << 8,     // an end tag that closes its element when it is in scope
    endsInTableScope = 1u << 9,
    breaksOutOfForeign = 1u << 10, // a start tag that leaves SVG or MathML
    integrationPoint = 1u << 11,   // SVG or MathML whose children are HTML again
    rawTextInBody = 1u << 12,      // raw text, except inside a select, where the start tag is dropped
    notAListItemStop = 1u << 13,   // special elements an li start looks past: address, div, p
    breaksLine = 1u << 14,         // a block, for the flat text
    tablePart = 1u << 15,          // dropped outside a table
    reopensFormatting = 1u << 16,  // a start tag before which closed formatting elements open again
};

// Names the rules single out; their numbers index `knownNames`.
enum Name : int {
    nameP,
    nameLi,
    nameDd,
    nameDt,
    nameSelect,
    nameOption,
    nameOptgroup,
    nameButton,
    nameA,
    nameNobr,
    nameTable,
    nameTbody,
    nameThead,
    nameTfoot,
    nameTr,
    nameTd,
    nameTh,
    nameSvg,
    nameMath,
    nameHtml,
    nameHead,
    nameBody,
    nameBr,
    nameScript,
    nameTextarea,
    namePlaintext,
    nameOl,
    nameUl,
    nameH1,
    nameH2,
    nameH3,
    nameH4,
    nameH5,
    nameH6,
    nameCol,
    nameIsindex,
    nameForm,
    nameCaption,
    nameTemplate,
    nameInput,
    nameKeygen,
    fixedNames
};

constexpr std::array<std::string_view, fixedNames> fixedNameTexts{
    "p",    "li",      "dd",       "dt",    "select", "option", "optgroup", "button",    "a",
    "nobr", "table",   "tbody",    "thead", "tfoot",  "tr",     "td",       "th",        "svg",
    "math", "html",    "head",     "body",  "br",     "script", "textarea", "plaintext", "ol",
    "ul",   "h1",      "h2",       "h3",    "h4",     "h5",     "h6",       "col",       "isindex",
    "form", "caption", "template", "input", "keygen"};

constexpr std::array<std::string_view, 14> formattingNames{
    "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"};

// Every name with traits, numbered: the fixed names first, in their order.
struct KnownNames {
    std::unordered_map<std::string_view, int> numbers;
    std::vector<unsigned> traits;
    std::vector<int> formattingSlots; // index into formattingNames, or -1
    std::vector<bool> unknownToParser;

    int number(std::string_view name) {
        const auto [it, inserted] = numbers.try_emplace(name, static_cast<int>(traits.size()));
        if (inserted) {
            traits.push_back(0);
            formattingSlots.push_back(-1);
        }
        return it->second;
    }
    void add(unsigned trait, std::initializer_list<std::string_view> names) {
        for (const auto name : names)
            traits[static_cast<std::size_t>(number(name))] |= trait;
    }
};

const KnownNames& knownNames() {
    static const KnownNames known = [] {
        KnownNames names;
        for (const auto name : fixedNameTexts)
            names.number(name);
        names.add(heading | specialElement | closesParagraph | breaksOutOfForeign | breaksLine,
                  {"h1", "h2", "h3", "h4", "h5", "h6"});
        names.add(voidElement | specialElement,
                  {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "image",
                   "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
        names.add(specialElement,
                  {"address",  "applet",   "article",  "aside",      "blockquote", "body",    "button",
                   "caption",  "center",   "colgroup", "dd",         "details",    "dir",     "div",
                   "dl",       "dt",       "fieldset", "figcaption", "figure",     "footer",  "form",
                   "frameset", "head",     "header",   "hgroup",     "html",       "iframe",  "li",
                   "listing",  "main",     "marquee",  "menu",       "nav",        "noembed", "noframes",
                   "noscript", "object",   "ol",       "p",          "plaintext",  "pre",     "script",
                   "search",   "section",  "select",   "style",      "summary",    "table",   "tbody",
                   "td",       "template", "textarea", "tfoot",      "th",         "thead",   "title",
                   "tr",       "ul",       "xmp"});
        names.add(formatting, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                               "strong", "tt", "u"});
        names.add(marker, {"applet", "object", "marquee", "template", "td", "th", "caption"});
        names.add(scopeBoundary,
                  {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
        names.add(tableScopeBoundary, {"html", "table", "template"});
        names.add(closesParagraph,
                  {"address", "article", "aside",     "blockquote", "center",     "details", "dialog",
                   "dir",     "div",     "dl",        "fieldset",   "figcaption", "figure",  "footer",
                   "header",  "hgroup",  "main",      "menu",       "nav",        "ol",      "p",
                   "search",  "section", "summary",   "ul",         "pre",        "listing", "form",
                   "hr",      "xmp",     "plaintext", "li",         "dd",         "dt"});
        names.add(endsInScope,
                  {"address", "article", "aside",  "blockquote", "button",   "center",     "details",
                   "dialog",  "dir",     "div",    "dl",         "fieldset", "figcaption", "figure",
                   "footer",  "header",  "hgroup", "listing",    "main",     "menu",       "nav",
                   "ol",      "pre",     "search", "section",    "summary",  "ul",         "applet",
                   "marquee", "object",  "form",   "dd",         "dt"});
        names.add(endsInTableScope, {"table", "tbody", "tfoot", "thead", "tr", "td", "th", "caption",
                                     "colgroup", "template", "select"});
        names.add(breaksOutOfForeign,
                  {"b",   "big",   "blockquote", "body",  "br",    "center", "code",   "dd",
                   "div", "dl",    "dt",         "em",    "embed", "head",   "hr",     "i",
                   "img", "li",    "listing",    "menu",  "meta",  "nobr",   "ol",     "p",
                   "pre", "ruby",  "s",          "small", "span",  "strong", "strike", "sub",
                   "sup", "table", "tt",         "u",     "ul",    "var",    "font"});
        names.add(integrationPoint,
                  {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
        names.add(rawTextInBody, {"style", "xmp", "iframe", "noembed", "noframes", "title"});
        names.add(notAListItemStop, {"address", "div", "p"});
        names.add(breaksLine, {"address",  "article",    "aside",  "blockquote", "br",   "caption", "center",
                               "dd",       "details",    "dialog", "dir",        "div",  "dl",      "dt",
                               "fieldset", "figcaption", "figure", "footer",     "form", "header",  "hr",
                               "li",       "main",       "nav",    "ol",         "p",    "pre",     "section",
                               "summary",  "table",      "td",     "th",         "tr",   "ul"});
        names.add(tablePart, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"});
        // Besides every element that is not special.
        names.add(reopensFormatting, {"applet", "area", "br", "button", "embed", "image", "img", "input",
                                      "keygen", "marquee", "object", "select", "wbr", "xmp"});
        for (std::size_t slot = 0; slot < formattingNames.size(); ++slot)
            names.formattingSlots[static_cast<std::size_t>(names.number(formattingNames[slot]))] =
                static_cast<int>(slot);
        // A tag the parser does not know is an ordinary element to it, whatever the standard
        // says of it now.
        names.unknownToParser.resize(names.traits.size());
        for (const auto& [name, number] : names.numbers) {
            const auto index = static_cast<std::size_t>(number);
            names.unknownToParser[index] =
                gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())) == GUMBO_TAG_UNKNOWN;
            if (names.unknownToParser[index])
                names.traits[index] &= breaksLine;
        }
        return names;
    }();
    return known;
}

unsigned traitsOf(std::string_view name) {
    const auto& known = knownNames();
    const auto it = known.numbers.find(name);
    return it == known.numbers.end() ? 0 : known.traits[static_cast<std::size_t>(it->second)];
}

// Categories whose nearest open element each stack entry remembers, so that every "is it in
// scope" question is answered without walking the stack.
enum Category : std::size_t {
    special,
    listItemStop,   // special, but not address, div, p or li
    definitionStop, // special, but not address, div, p, dd or dt
    scope,
    buttonScope,
    listScope,
    tableScope,
    htmlElement,
    tableContext, // a table, cell, caption or template: what a table start tag looks at
    categoryCount
};

// A model of the parser's stack of open elements that follows its rules for closing
// elements; it keeps the deepest the tree (with formatting elements that would be reopened)
// gets and how many elements the parser makes. Names are numbered once per tag; every
// question after that is a lookup. Where it cannot follow the parser exactly it errs
// towards deeper and more.
class OpenElements {
public:
    // `standardsMode`: a table start tag closes an open paragraph, as it does unless a missing or
    // old document type puts the parser in quirks mode.
    OpenElements(std::size_t depthLimit, std::size_t elementLimit, bool standardsMode)
        : depthLimit_(depthLimit), elementLimit_(elementLimit), standardsMode_(standardsMode),
          known_(knownNames()) {
        positions_.resize(known_.traits.size());
        foreignPositions_.resize(known_.traits.size());
        for (std::size_t i = 0; i < ruby_.size(); ++i)
            ruby_[i] = number(std::string(std::array<std::string_view, 4>{"rb", "rp", "rt", "rtc"}[i]));
    }

    bool exceeded() const { return exceeded_; }
    ParseEstimate estimate() const { return {deepest_, elements_}; }

    int number(const std::string& name) {
        if (const auto it = known_.numbers.find(name); it != known_.numbers.end())
            return it->second;
        const auto [it, inserted] = others_.try_emplace(name, static_cast<int>(positions_.size()));
        if (inserted) {
            positions_.emplace_back();
            foreignPositions_.emplace_back();
            unknownToParser_.resize(positions_.size(), false);
            unknownToParser_.back() = !parserKnows(name);
        }
        return it->second;
    }

    bool inForeignContent() const {
        return !stack_.empty() && stack_.back().foreign && !stack_.back().integrationPoint;
    }

    // Whether the start tag's element takes raw text in the tokenizer.
    bool takesRawText(int name) const {
        if (inForeignContent())
            return false;
        if (name == nameScript || name == nameTextarea)
            return true;
        // Inside a select these start tags are dropped, and what follows is markup.
        return (traits(name) & rawTextInBody) && topmost(nameSelect) < 0;
    }

    // Text: the formatting elements closed by something else are opened again around it, but
    // not in foreign content or a select, nor for white space in a table outside its cells.
    void text(std::string_view text) {
        if (inForeignContent() || topmost(nameSelect) >= 0)
            return;
        if (inTable() && std::all_of(text.begin(), text.end(), isTagSpace))
            return;
        reopenFormatting();
    }

    void start(int name, bool selfClosing, std::string_view attributes = {}, bool unmatchable = false) {
        attributes_ = attributes;
        unmatchable_ = unmatchable;
        const unsigned is = traits(name);
        if (inForeignContent()) {
            if (!(is & breaksOutOfForeign)) {
                if (selfClosing)
                    leaf();
                else
                    push(name, true);
                return;
            }
            while (inForeignContent())
                pop(false);
        }
        if (inSelect() && !startInSelect(name))
            return;
        if (name == nameSvg || name == nameMath) {
            reopenFormatting();
            if (selfClosing)
                leaf();
            else
                push(name, true);
            return;
        }
        if (name == nameHtml || name == nameHead || name == nameBody)
            return;
        // Outside a table (or template) the parser drops the tags that only belong in one.
        if ((is & tablePart) && nearest(tableScope) < 0)
            return;
        // A form inside a form is dropped, until the first one's end tag.
        if (name == nameForm && formPointer_)
            return;
        if (name == nameForm && topmost(nameTemplate) < 0)
            formPointer_ = true;
        // In a table a form is made and closed at once.
        if (name == nameForm && inTable()) {
            leaf();
            return;
        }
        if ((is & closesParagraph) || (standardsMode_ && name == nameTable))
            closeInScope(nameP, buttonScope, false);
        if (name == nameLi)
            closeBefore(topmost(nameLi), listItemStop);
        if (name == nameDd || name == nameDt)
            closeBefore(std::max(topmost(nameDd), topmost(nameDt)), definitionStop);
        if ((is & heading) && !stack_.empty() && (traits(stack_.back().name) & heading))
            pop(false);
        if ((name == nameOption || name == nameOptgroup) && !stack_.empty() &&
            stack_.back().name == nameOption)
            pop(false);
        if (name == nameA || name == nameNobr)
            endFormatting(name);
        if (name == nameButton)
            closeInScope(nameButton, scope, false);
        // A table straight inside a table (not in a cell) ends the first one.
        if (name == nameTable && inTable())
            popThrough(nearest(tableContext), false);
        if (name == nameTr)
            closeInScope(nameTr, tableScope, false);
        if (name == nameTd || name == nameTh)
            closeInTableScope(std::max(topmost(nameTd), topmost(nameTh)));
        if (name == nameTbody || name == nameThead || name == nameTfoot)
            closeInTableScope(std::max({topmost(nameTbody), topmost(nameThead), topmost(nameTfoot)}));
        // In a table (not in one of its cells) what was put in front of the table is closed first.
        if ((is & tablePart) && inTable()) {
            while (!stack_.empty() && !isTableStructure(stack_.back().name))
                pop(false);
        }
        // Rows and cells get the sections and rows the parser supplies.
        const int top = stack_.empty() ? -1 : stack_.back().name;
        const bool inSection = top == nameTbody || top == nameThead || top == nameTfoot;
        if ((name == nameTr || name == nameTd || name == nameTh) && top != nameTr && !inSection)
            push(nameTbody, false);
        if ((name == nameTd || name == nameTh) && top != nameTr)
            push(nameTr, false);
        if (!(is & specialElement) || (is & reopensFormatting))
            reopenFormatting();
        // A column gets its group.
        if (name == nameCol)
            leaf();
        // The parser makes a form, two rules, a label and a field of it.
        if (name == nameIsindex)
            elements_ += 5;
        if (is & voidElement)
            leaf();
        else
            push(name, false);
    }

    // The element just started was closed by the end of its raw text.
    void endRawText() { pop(true); }

    // `plain`: nothing after the name ("</t>"): the parser matches a foreign element to the end
    // tag's whole text, so "</t />" closes no "t" there.
    void end(int name, bool plain = true) {
        const unsigned is = traits(name);
        // End tags follow the foreign rules whenever the current node is foreign, also at an
        // integration point.
        if (!stack_.empty() && stack_.back().foreign && plain) {
            const int at = topmostForeign(name);
            if (at >= 0 && nearest(htmlElement) < at) {
                popThrough(at, true);
                return;
            }
        }
        if (inSelect() && !endInSelect(name))
            return;
        if (name == nameP) {
            // Without an open paragraph the parser makes an empty one.
            if (topmost(nameP) < 0 || nearest(buttonScope) > topmost(nameP))
                leaf();
            closeInScope(nameP, buttonScope, true);
        } else if (name == nameBr) {
            // Read as a line break.
            reopenFormatting();
            leaf();
        } else if (name == nameForm) {
            // The form leaves the stack alone, and what is open inside it stays open in it.
            formPointer_ = false;
            const int at = topmost(nameForm);
            if (at < 0 || nearest(scope) > at)
                return;
            // Elements whose end tags are implied close first.
            while (static_cast<int>(stack_.size()) > at + 1 && impliesItsEnd(stack_.back().name))
                pop(false);
            if (at + 1 == static_cast<int>(stack_.size())) {
                pop(true);
            } else {
                stack_[static_cast<std::size_t>(at)].removed = true;
                positions_[nameForm].pop_back();
            }
        } else if (name == nameLi) {
            closeInScope(nameLi, listScope, true);
        } else if (is & heading) {
            int at = -1;
            for (int level = nameH1; level <= nameH6; ++level)
                at = std::max(at, topmost(level));
            if (at >= 0 && nearest(scope) <= at)
                popThrough(at, true);
        } else if (is & endsInScope) {
            closeInScope(name, scope, true);
        } else if (is & endsInTableScope) {
            closeInScope(name, tableScope, true);
        } else if (is & formatting) {
            endFormatting(name);
        } else if (name != nameBody && name != nameHtml && name != nameHead) {
            // Any other end tag: closes the element unless a special element is in between.
            // The parser matches every tag it does not know to the innermost such element,
            // whatever its name.
            const int at = unknownToParser(name) ? topmostUnknown() : topmost(name);
            if (at >= 0 && nearest(special) <= at)
                popThrough(at, true);
        }
    }

private:
    struct Open {
        int name = 0;
        bool foreign = false;
        bool integrationPoint = false;
        bool removed = false;     // off the parser's stack, but still around what follows in the tree
        bool unmatchable = false; // foreign, and no end tag's text matches its tag's
        int entry = -1;           // a formatting element's place in the list of them
        std::array<int, categoryCount> nearest{};
    };

    // The parser lists the formatting elements it opens; those closed by something else stay
    // listed and are made anew at the next text or inline tag, back to the last marker (a
    // cell, a caption, an object...). Entries form a linked list per marker.
    struct Entry {
        int name = 0;
        std::uint64_t key = 0; // the name with the tag's attribute text
        int previous = -1;
        int next = -1;
        bool open = true;
    };
    struct Frame {
        int first = -1;
        int last = -1;
        long closed = 0;
        // At most three entries each: the parser keeps no more alike (the same name and
        // attributes); text that differs may still say the same, which errs towards more.
        std::unordered_map<std::uint64_t, std::vector<int>> alike;
        std::unordered_map<int, std::vector<int>> byName; // in list order, removed ones skipped
    };

    // The parser's own tag list decides which end tags match by name.
    static bool parserKnows(std::string_view name) {
        return gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())) != GUMBO_TAG_UNKNOWN;
    }

    unsigned traits(int name) const {
        return static_cast<std::size_t>(name) < known_.traits.size()
                   ? known_.traits[static_cast<std::size_t>(name)]
                   : 0;
    }

    bool unknownToParser(int name) const {
        if (static_cast<std::size_t>(name) < known_.unknownToParser.size())
            return known_.unknownToParser[static_cast<std::size_t>(name)];
        return static_cast<std::size_t>(name) < unknownToParser_.size() &&
               unknownToParser_[static_cast<std::size_t>(name)];
    }

    int formattingSlot(int name) const {
        return static_cast<std::size_t>(name) < known_.formattingSlots.size()
                   ? known_.formattingSlots[static_cast<std::size_t>(name)]
                   : -1;
    }

    int topmost(int name) const {
        const auto& at = positions_[static_cast<std::size_t>(name)];
        return at.empty() ? -1 : at.back();
    }

    int topmostForeign(int name) const {
        const auto& at = foreignPositions_[static_cast<std::size_t>(name)];
        return at.empty() ? -1 : at.back();
    }

    // Inside a select only options and their groups are made; most tags are dropped.
    bool inSelect() { return !inForeignContent() && topmost(nameSelect) >= 0; }

    bool closesSelectInTable(int name) {
        const int table = topmost(nameTable);
        return table >= 0 && table < topmost(nameSelect) &&
               (name == nameCaption || name == nameTable || name == nameTbody || name == nameTfoot ||
                name == nameThead || name == nameTr || name == nameTd || name == nameTh);
    }

    // A start tag inside a select; true when it closed the select and is handled as outside.
    bool startInSelect(int name) {
        const int top = stack_.back().name;
        if (name == nameOption || name == nameOptgroup) {
            if (top == nameOption)
                pop(false);
            if (name == nameOptgroup && stack_.back().name == nameOptgroup)
                pop(false);
            push(name, false);
        } else if (name == nameSelect) {
            popThrough(topmost(nameSelect), true);
        } else if (name == nameInput || name == nameKeygen || name == nameTextarea ||
                   closesSelectInTable(name)) {
            popThrough(topmost(nameSelect), true);
            return true;
        } else if (name == nameScript || name == nameTemplate) {
            push(name, false);
        }
        return false;
    }

    // An end tag inside a select; true when it closed the select and is handled as outside.
    bool endInSelect(int name) {
        const int top = stack_.back().name;
        if (name == nameOption) {
            if (top == nameOption)
                pop(true);
        } else if (name == nameOptgroup) {
            if (top == nameOption && stack_.size() > 1 && stack_[stack_.size() - 2].name == nameOptgroup)
                pop(false);
            if (stack_.back().name == nameOptgroup)
                pop(true);
        } else if (name == nameSelect) {
            popThrough(topmost(nameSelect), true);
        } else if (name == nameTemplate || name == nameScript) {
            return true;
        } else if (closesSelectInTable(name)) {
            const int at = name == nameTable ? topmost(nameTable) : topmost(name);
            if (at >= 0 && nearest(tableScope) <= at) {
                popThrough(topmost(nameSelect), true);
                return true;
            }
        }
        return false;
    }

    bool impliesItsEnd(int name) const {
        return name == nameP || name == nameLi || name == nameDd || name == nameDt || name == nameOption ||
               name == nameOptgroup || std::find(ruby_.begin(), ruby_.end(), name) != ruby_.end();
    }

    // In a table, not in one of its cells or its caption: what the table modes handle.
    bool inTable() {
        const int context = nearest(tableContext);
        return context >= 0 && stack_[static_cast<std::size_t>(context)].name == nameTable;
    }

    static bool isTableStructure(int name) {
        return name == nameTable || name == nameTbody || name == nameThead || name == nameTfoot ||
               name == nameTr || name == nameTemplate;
    }

    int topmostUnknown() const { return unknownPositions_.empty() ? -1 : unknownPositions_.back(); }

    int nearest(Category category) {
        return stack_.empty() ? -1 : nearestFrom(static_cast<int>(stack_.size()) - 1, category);
    }

    // The nearest element of a category at or below `index`, skipping those taken off the
    // parser's stack (rare: a form closed around open elements, a formatting element moved);
    // what it finds is remembered there.
    int nearestFrom(int index, Category category) {
        int& remembered = stack_[static_cast<std::size_t>(index)].nearest[category];
        while (remembered >= 0 && stack_[static_cast<std::size_t>(remembered)].removed)
            remembered =
                remembered > 0 ? stack_[static_cast<std::size_t>(remembered - 1)].nearest[category] : -1;
        return remembered;
    }

    std::array<bool, categoryCount> categories(int name, bool foreign, bool integrationPoint) const {
        std::array<bool, categoryCount> in{};
        if (foreign) {
            in[special] = in[listItemStop] = in[definitionStop] = integrationPoint;
            in[scope] = in[buttonScope] = in[listScope] = integrationPoint;
            return in;
        }
        const unsigned is = traits(name);
        const bool isSpecial = (is & specialElement) != 0;
        in[special] = isSpecial;
        in[listItemStop] = isSpecial && !(is & notAListItemStop) && name != nameLi;
        in[definitionStop] = isSpecial && !(is & notAListItemStop) && name != nameDd && name != nameDt;
        in[scope] = (is & scopeBoundary) != 0;
        in[buttonScope] = in[scope] || name == nameButton;
        in[listScope] = in[scope] || name == nameOl || name == nameUl;
        in[tableScope] = (is & tableScopeBoundary) != 0;
        in[htmlElement] = true;
        in[tableContext] = name == nameTable || name == nameTd || name == nameTh || name == nameCaption ||
                           name == nameTemplate;
        return in;
    }

    // The html and body elements hold everything.
    std::size_t depth() const { return stack_.size() + 2 + static_cast<std::size_t>(lingering_); }

    void count(std::size_t deepest) {
        ++elements_;
        deepest_ = std::max(deepest_, deepest);
        if (deepest_ > depthLimit_ || elements_ > elementLimit_)
            exceeded_ = true;
    }

    // An element that holds nothing: a void element, a self-closed foreign one.
    void leaf() { count(depth() + 1); }

    // `entry`: the list entry a reopened formatting element stands for; new ones are listed.
    void push(int name, bool foreign, int entry = -1) {
        Open open;
        open.name = name;
        open.foreign = foreign;
        open.integrationPoint = foreign && (traits(name) & integrationPoint);
        const auto in = categories(name, foreign, open.integrationPoint);
        const int index = static_cast<int>(stack_.size());
        for (std::size_t c = 0; c < categoryCount; ++c)
            open.nearest[c] = in[c] ? index : nearest(static_cast<Category>(c));
        open.unmatchable = foreign && unmatchable_;
        stack_.push_back(open);
        if (!open.unmatchable)
            (foreign ? foreignPositions_ : positions_)[static_cast<std::size_t>(name)].push_back(index);
        if (!foreign && unknownToParser(name))
            unknownPositions_.push_back(index);
        if (!foreign && (traits(name) & marker))
            frames_.emplace_back();
        if (entry >= 0)
            stack_.back().entry = entry;
        else if (!foreign && formattingSlot(name) >= 0)
            stack_.back().entry = list(name);
        count(depth());
    }

    // Appends a just opened formatting element to the list, after dropping the oldest of three
    // alike, and gives its place.
    int list(int name) {
        Frame& frame = frames_.back();
        const std::uint64_t key =
            std::hash<std::string_view>{}(attributes_) * 31 + static_cast<std::uint64_t>(name);
        auto& alike = frame.alike[key];
        if (alike.size() >= 3) {
            unlist(alike.front());
        }
        const int id = static_cast<int>(entries_.size());
        entries_.push_back({name, key, frame.last, -1, true});
        (frame.last >= 0 ? entries_[static_cast<std::size_t>(frame.last)].next : frame.first) = id;
        frame.last = id;
        frame.alike[key].push_back(id);
        frame.byName[name].push_back(id);
        return id;
    }

    // Takes an entry of the current frame out of the list.
    void unlist(int id) {
        Frame& frame = frames_.back();
        Entry& entry = entries_[static_cast<std::size_t>(id)];
        (entry.previous >= 0 ? entries_[static_cast<std::size_t>(entry.previous)].next : frame.first) =
            entry.next;
        (entry.next >= 0 ? entries_[static_cast<std::size_t>(entry.next)].previous : frame.last) =
            entry.previous;
        auto& alike = frame.alike[entry.key];
        alike.erase(std::find(alike.begin(), alike.end(), id));
        if (!entry.open) {
            --frame.closed;
            --lingering_;
        } else if (const int at = openAt(id); at >= 0) {
            stack_[static_cast<std::size_t>(at)].entry = -1;
        }
        entry.name = -1; // marks it gone for byName
    }

    // Where an open entry's element is on the stack: the topmost element of its name that
    // holds it (a handful of steps at most: Noah's three and what closes in between).
    int openAt(int id) const {
        const auto& at = positions_[static_cast<std::size_t>(entries_[static_cast<std::size_t>(id)].name)];
        for (auto it = at.rbegin(); it != at.rend(); ++it)
            if (stack_[static_cast<std::size_t>(*it)].entry == id)
                return *it;
        return -1;
    }

    // The last listed entry of a name in the current frame, or -1.
    int lastListed(int name) {
        Frame& frame = frames_.back();
        const auto it = frame.byName.find(name);
        if (it == frame.byName.end())
            return -1;
        auto& ids = it->second;
        while (!ids.empty() && entries_[static_cast<std::size_t>(ids.back())].name != name)
            ids.pop_back();
        return ids.empty() ? -1 : ids.back();
    }

    void pop(bool byOwnEndTag) {
        if (stack_.empty())
            return;
        const Open open = stack_.back();
        stack_.pop_back();
        if (open.removed)
            return;
        if (open.unmatchable)
            return;
        (open.foreign ? foreignPositions_ : positions_)[static_cast<std::size_t>(open.name)].pop_back();
        if (open.foreign)
            return;
        if (unknownToParser(open.name))
            unknownPositions_.pop_back();
        if (open.entry >= 0) {
            if (byOwnEndTag) {
                unlist(open.entry);
            } else {
                entries_[static_cast<std::size_t>(open.entry)].open = false;
                ++frames_.back().closed;
                ++lingering_;
            }
        }
        if ((traits(open.name) & marker) && frames_.size() > 1) {
            lingering_ -= frames_.back().closed;
            frames_.pop_back();
        }
    }

    // The entries after the last one still open are made anew, in the list's order.
    void reopenFormatting() {
        Frame& frame = frames_.back();
        if (frame.closed == 0)
            return;
        int from = frame.last;
        while (from >= 0 && !entries_[static_cast<std::size_t>(from)].open) {
            const int previous = entries_[static_cast<std::size_t>(from)].previous;
            if (previous < 0)
                break;
            from = previous;
        }
        if (from >= 0 && entries_[static_cast<std::size_t>(from)].open)
            from = entries_[static_cast<std::size_t>(from)].next;
        for (int id = from; id >= 0; id = entries_[static_cast<std::size_t>(id)].next) {
            Entry& entry = entries_[static_cast<std::size_t>(id)];
            entry.open = true;
            --frame.closed;
            --lingering_;
            push(entry.name, false, id);
        }
    }

    // Takes an element off the parser's stack, leaving it where it is in the tree.
    void takeOff(int index) {
        Open& open = stack_[static_cast<std::size_t>(index)];
        open.removed = true;
        auto& at = (open.foreign ? foreignPositions_ : positions_)[static_cast<std::size_t>(open.name)];
        if (const auto it = std::find(at.rbegin(), at.rend(), index); it != at.rend())
            at.erase(std::next(it).base());
        if (!open.foreign && unknownToParser(open.name)) {
            if (const auto it = std::find(unknownPositions_.rbegin(), unknownPositions_.rend(), index);
                it != unknownPositions_.rend())
                unknownPositions_.erase(std::next(it).base());
        }
    }

    void popThrough(int index, bool byOwnEndTag) {
        while (static_cast<int>(stack_.size()) > index + 1)
            pop(false);
        pop(byOwnEndTag);
    }

    void closeInScope(int name, Category boundary, bool byOwnEndTag) {
        const int at = topmost(name);
        if (at >= 0 && nearest(boundary) <= at)
            popThrough(at, byOwnEndTag);
    }

    void closeInTableScope(int at) {
        if (at >= 0 && nearest(tableScope) <= at)
            popThrough(at, false);
    }

    // An li (or dd, dt) start closes the open one unless a special element stands between.
    void closeBefore(int at, Category stop) {
        if (at >= 0 && nearest(stop) < at)
            popThrough(at, false);
    }

    void endFormatting(int name) {
        const int at = topmost(name);
        if (at < 0) {
            // Listed but closed: it is taken off the list.
            if (const int id = lastListed(name); id >= 0 && !entries_[static_cast<std::size_t>(id)].open)
                unlist(id);
            return;
        }
        // Out of scope: the end tag is dropped.
        if (nearest(scope) > at)
            return;
        // With a block inside: the parser moves elements around rather than closing them,
        // which leaves the depth about as it was, and makes copies: a round for each block
        // above the element, at most eight, each copying the element and at most three more.
        if (nearest(special) > at) {
            int rounds = 0;
            int lowest = -1;
            for (int block = nearest(special); block > at && rounds < 8; ++rounds) {
                lowest = block;
                block = block > 0 ? nearestFrom(block - 1, special) : -1;
            }
            // The blocks the rounds pass leave the stack with everything between them but the
            // formatting elements, which are copied.
            int last = nearest(special);
            if (rounds == 8) {
                last = lowest;
            }
            for (int index = at + 1; index < last; ++index) {
                const Open& open = stack_[static_cast<std::size_t>(index)];
                if (!open.removed && !open.foreign && !(traits(open.name) & specialElement) &&
                    formattingSlot(open.name) < 0)
                    takeOff(index);
            }
            for (int copy = 0; copy < rounds * 4; ++copy)
                count(depth());
            // The element leaves the stack and the list; its last copy ends up above the
            // innermost block, and when the rounds ran out of blocks that copy is closed, with
            // what is open inside it.
            Open& element = stack_[static_cast<std::size_t>(at)];
            if (element.entry >= 0)
                unlist(element.entry);
            element.removed = true;
            positions_[static_cast<std::size_t>(name)].pop_back();
            if (rounds < 8) {
                while (static_cast<int>(stack_.size()) > nearest(special) + 1)
                    pop(false);
            }
            return;
        }
        popThrough(at, true);
    }

    std::size_t depthLimit_;
    std::size_t elementLimit_;
    bool standardsMode_;
    bool formPointer_ = false;  // a form was opened and its end tag not seen
    std::array<int, 4> ruby_{}; // rb, rp, rt and rtc, whose end tags are implied too
    const KnownNames& known_;
    std::unordered_map<std::string, int> others_;
    std::vector<bool> unknownToParser_;
    bool exceeded_ = false;
    std::size_t deepest_ = 2;  // html and body
    std::size_t elements_ = 3; // html, head and body
    std::vector<Open> stack_;
    std::vector<std::vector<int>> positions_;
    std::vector<std::vector<int>> foreignPositions_;
    std::vector<int> unknownPositions_;
    std::vector<Frame> frames_{1};
    std::vector<Entry> entries_;
    std::string_view attributes_; // of the start tag being handled
    bool unmatchable_ = false;    // the start tag being handled follows a dropped "</>"
    long lingering_ = 0;
};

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

namespace {

// Follows the document through the model until the end or until a limit is passed.
OpenElements scanned(std::string_view html, std::size_t depthLimit, std::size_t elementLimit,
                     bool standardsMode) {
    TagScanner scanner(html);
    OpenElements open(depthLimit, elementLimit, standardsMode);
    for (auto token = scanner.next(); token != TagScanner::Token::end && !open.exceeded();
         token = scanner.next()) {
        if (token == TagScanner::Token::text) {
            open.text(scanner.text());
        } else if (token == TagScanner::Token::startTag) {
            const int name = open.number(scanner.name());
            const bool rawText = open.takesRawText(name);
            const bool plaintext = name == namePlaintext && !open.inForeignContent();
            open.start(name, scanner.selfClosing(), scanner.attributes(), scanner.afterDroppedEndTag());
            if (plaintext)
                break;
            if (rawText) {
                scanner.rawText();
                open.endRawText();
            }
        } else if (token == TagScanner::Token::endTag) {
            open.end(open.number(scanner.name()), scanner.attributes().empty() && !scanner.selfClosing());
        }
    }
    return open;
}

// Only a document type can take the parser out of quirks mode.
bool mayBeInStandardsMode(std::string_view html) {
    for (auto at = html.find("<!"); at != std::string_view::npos; at = html.find("<!", at + 2))
        if (ascii::equalsIgnoringCase(html.substr(at + 2, 7), "doctype"))
            return true;
    return false;
}

// The larger of the estimates for both modes where the mode is not known.
struct Scan {
    ParseEstimate estimate;
    bool exceeded = false;
};
Scan scan(std::string_view html, std::size_t depthLimit, std::size_t elementLimit) {
    const OpenElements quirks = scanned(html, depthLimit, elementLimit, false);
    Scan result{quirks.estimate(), quirks.exceeded()};
    if (!result.exceeded && mayBeInStandardsMode(html)) {
        const OpenElements standards = scanned(html, depthLimit, elementLimit, true);
        result.estimate.depth = std::max(result.estimate.depth, standards.estimate().depth);
        result.estimate.elements = std::max(result.estimate.elements, standards.estimate().elements);
        result.exceeded = standards.exceeded();
    }
    return result;
}

constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// Where the model simplifies the parser (elements put in front of a table, forms and
// formatting elements moved between them) it can miss a few elements or a level here and
// there, never in proportion to the nesting it does follow; a margin covers them.
ParseEstimate withMargin(ParseEstimate estimate) {
    return {estimate.depth + estimate.depth / 16 + 4, estimate.elements + estimate.elements / 8 + 16};
}

} // namespace

ParseEstimate estimateParse(std::string_view html) {
    return withMargin(scan(html, unlimited, unlimited).estimate);
}

bool nestsDeeperThan(std::string_view html, std::size_t depth) {
    return scan(html, depth, unlimited).exceeded;
}

std::size_t elementBudget(std::size_t bytes) {
    return minimumElementBudget + bytes / bytesPerElement;
}

bool exceedsParseBudget(std::string_view html) {
    return scan(html, maximumNestingDepth, elementBudget(html.size())).exceeded;
}

std::string flatText(std::string_view html) {
    // Markup is replaced by line breaks and "<" written as a reference, so the parser sees
    // flat text and only decodes its character references.
    std::string flat;
    const auto append = [&flat](std::string_view text) {
        for (const char c : text) {
            if (c == '<')
                flat += "&lt;";
            else
                flat += c;
        }
    };
    TagScanner scanner(html);
    for (auto token = scanner.next(); token != TagScanner::Token::end; token = scanner.next()) {
        if (token == TagScanner::Token::text) {
            append(scanner.text());
            continue;
        }
        const std::string name = scanner.name();
        if (token == TagScanner::Token::startTag && name == "plaintext") {
            flat += '\n';
            append(scanner.rest());
            break;
        }
        if (token == TagScanner::Token::startTag &&
            isOneOf(name, {"script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes"})) {
            const auto raw = scanner.rawText();
            if (name == "textarea" || name == "xmp")
                append(raw);
            continue;
        }
        if (traitsOf(name) & breaksLine)
            flat += '\n';
    }
    std::string text;
    try {
        const Document document = Document::parse(flat);
        for (const Node* node = document.root().nextInTree(document.root()); node;
             node = node->nextInTree(document.root()))
            if (node->isText())
                text += node->text();
    } catch (const HtmlParseError&) {
        return {};
    }
    return tidyLines(text);
}

} // namespace corvane::html
