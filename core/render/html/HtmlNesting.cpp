#include "core/render/html/HtmlNesting.h"

#include "core/platform/AsciiText.h"
#include "core/render/html/HtmlDocument.h"

#include <array>
#include <initializer_list>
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
        while (position_ < html_.size()) {
            if (html_[position_] != '<')
                return textUpTo(html_.find('<', position_));
            const std::string_view rest = html_.substr(position_);
            const char after = rest.size() > 1 ? rest[1] : '\0';
            if (rest.starts_with("<!--")) {
                skipComment();
            } else if (after == '!' || after == '?') {
                skipPast('>', position_ + 2);
            } else if (after == '/' && rest.size() > 2 && isLetter(rest[2])) {
                if (readTag(position_ + 2))
                    return Token::endTag;
                return Token::end;
            } else if (after == '/' && rest.size() > 2) {
                // "</>" is dropped; any other "</" that starts no tag is a comment.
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
        while (i < html_.size()) {
            const char c = html_[i];
            if (isTagSpace(c)) {
                ++i;
            } else if (c == '>') {
                position_ = i + 1;
                return true;
            } else if (c == '/') {
                if (i + 1 < html_.size() && html_[i + 1] == '>') {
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
    bool selfClosing_ = false;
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
    fixedNames
};

constexpr std::array<std::string_view, fixedNames> fixedNameTexts{
    "p",    "li",    "dd",    "dt",    "select", "option", "optgroup", "button",    "a",
    "nobr", "table", "tbody", "thead", "tfoot",  "tr",     "td",       "th",        "svg",
    "math", "html",  "head",  "body",  "br",     "script", "textarea", "plaintext", "ol",
    "ul",   "h1",    "h2",    "h3",    "h4",     "h5",     "h6"};

constexpr std::array<std::string_view, 14> formattingNames{
    "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"};

// Every name with traits, numbered: the fixed names first, in their order.
struct KnownNames {
    std::unordered_map<std::string_view, int> numbers;
    std::vector<unsigned> traits;
    std::vector<int> formattingSlots; // index into formattingNames, or -1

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
        for (std::size_t slot = 0; slot < formattingNames.size(); ++slot)
            names.formattingSlots[static_cast<std::size_t>(names.number(formattingNames[slot]))] =
                static_cast<int>(slot);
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
    categoryCount
};

// A model of the parser's stack of open elements that follows its rules for closing
// elements; it keeps the deepest the stack (with formatting elements that would be reopened)
// has been. Names are numbered once per tag; every question after that is a lookup.
class OpenElements {
public:
    explicit OpenElements(std::size_t limit) : limit_(limit), known_(knownNames()) {
        positions_.resize(known_.traits.size());
    }

    bool exceeded() const { return exceeded_; }

    int number(const std::string& name) {
        if (const auto it = known_.numbers.find(name); it != known_.numbers.end())
            return it->second;
        const auto [it, inserted] = others_.try_emplace(name, static_cast<int>(positions_.size()));
        if (inserted)
            positions_.emplace_back();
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

    void start(int name, bool selfClosing) {
        const unsigned is = traits(name);
        if (inForeignContent()) {
            if (!(is & breaksOutOfForeign)) {
                if (!selfClosing)
                    push(name, true);
                return;
            }
            while (inForeignContent())
                pop(false);
        }
        if (name == nameSvg || name == nameMath) {
            if (!selfClosing)
                push(name, true);
            return;
        }
        if (name == nameHtml || name == nameHead || name == nameBody)
            return;
        if (is & closesParagraph)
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
        if (name == nameTr)
            closeInScope(nameTr, tableScope, false);
        if (name == nameTd || name == nameTh)
            closeInTableScope(std::max(topmost(nameTd), topmost(nameTh)));
        if (name == nameTbody || name == nameThead || name == nameTfoot)
            closeInTableScope(std::max({topmost(nameTbody), topmost(nameThead), topmost(nameTfoot)}));
        // Rows and cells get the sections and rows the parser supplies.
        const int top = stack_.empty() ? -1 : stack_.back().name;
        if ((name == nameTr || name == nameTd || name == nameTh) && top == nameTable)
            push(nameTbody, false);
        if ((name == nameTd || name == nameTh) &&
            (top == nameTable || top == nameTbody || top == nameThead || top == nameTfoot))
            push(nameTr, false);
        if (!(is & voidElement))
            push(name, false);
    }

    // The element just started was closed by the end of its raw text.
    void endRawText() { pop(true); }

    void end(int name) {
        const unsigned is = traits(name);
        if (inForeignContent()) {
            const int at = topmost(name);
            if (at >= 0 && nearest(htmlElement) < at) {
                popThrough(at, true);
                return;
            }
        }
        if (name == nameP) {
            closeInScope(nameP, buttonScope, true);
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
        } else if (name != nameBr && name != nameBody && name != nameHtml && name != nameHead) {
            // Any other end tag: closes the element unless a special element is in between.
            const int at = topmost(name);
            if (at >= 0 && nearest(special) < at)
                popThrough(at, true);
        }
    }

private:
    struct Open {
        int name = 0;
        bool foreign = false;
        bool integrationPoint = false;
        std::array<int, categoryCount> nearest{};
    };

    // Formatting elements closed by something else stay listed and are reopened at the next
    // text or tag, up to the last marker (a cell, a caption, an object...).
    struct Frame {
        std::array<int, formattingNames.size()> counts{};
        long total = 0;
    };

    unsigned traits(int name) const {
        return static_cast<std::size_t>(name) < known_.traits.size()
                   ? known_.traits[static_cast<std::size_t>(name)]
                   : 0;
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

    int nearest(Category category) const { return stack_.empty() ? -1 : stack_.back().nearest[category]; }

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
        return in;
    }

    void push(int name, bool foreign) {
        Open open;
        open.name = name;
        open.foreign = foreign;
        open.integrationPoint = foreign && (traits(name) & integrationPoint);
        const auto in = categories(name, foreign, open.integrationPoint);
        const int index = static_cast<int>(stack_.size());
        for (std::size_t c = 0; c < categoryCount; ++c)
            open.nearest[c] = in[c] ? index : nearest(static_cast<Category>(c));
        stack_.push_back(open);
        positions_[static_cast<std::size_t>(name)].push_back(index);
        if (!foreign && (traits(name) & marker))
            frames_.emplace_back();
        // The html and body elements hold everything.
        if (stack_.size() + 2 + static_cast<std::size_t>(lingering_) > limit_)
            exceeded_ = true;
    }

    void pop(bool byOwnEndTag) {
        if (stack_.empty())
            return;
        const Open open = stack_.back();
        stack_.pop_back();
        positions_[static_cast<std::size_t>(open.name)].pop_back();
        if (open.foreign)
            return;
        if (const int slot = formattingSlot(open.name); slot >= 0 && !byOwnEndTag) {
            ++frames_.back().counts[static_cast<std::size_t>(slot)];
            ++frames_.back().total;
            ++lingering_;
        }
        if ((traits(open.name) & marker) && frames_.size() > 1) {
            lingering_ -= frames_.back().total;
            frames_.pop_back();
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
        const auto slot = static_cast<std::size_t>(formattingSlot(name));
        if (at < 0) {
            if (frames_.back().counts[slot] > 0) {
                --frames_.back().counts[slot];
                --frames_.back().total;
                --lingering_;
            }
            return;
        }
        // Out of scope, or with a block inside: the parser moves elements around rather than
        // closing them, which leaves the depth about as it was.
        if (nearest(scope) > at || nearest(special) > at)
            return;
        popThrough(at, true);
    }

    std::size_t limit_;
    const KnownNames& known_;
    std::unordered_map<std::string, int> others_;
    bool exceeded_ = false;
    std::vector<Open> stack_;
    std::vector<std::vector<int>> positions_;
    std::vector<Frame> frames_{1};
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

bool nestsDeeperThan(std::string_view html, std::size_t depth) {
    TagScanner scanner(html);
    OpenElements open(depth);
    for (auto token = scanner.next(); token != TagScanner::Token::end && !open.exceeded();
         token = scanner.next()) {
        if (token == TagScanner::Token::startTag) {
            const int name = open.number(scanner.name());
            const bool rawText = open.takesRawText(name);
            const bool plaintext = name == namePlaintext && !open.inForeignContent();
            open.start(name, scanner.selfClosing());
            if (plaintext)
                break;
            if (rawText) {
                scanner.rawText();
                open.endRawText();
            }
        } else if (token == TagScanner::Token::endTag) {
            open.end(open.number(scanner.name()));
        }
    }
    return open.exceeded();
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
