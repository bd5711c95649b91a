#include "core/render/html/BoundedHtml.h"

#include "core/platform/AsciiText.h"
#include "core/render/html/ElementKinds.h"
#include "core/render/html/HtmlTokenizer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace corvane::html {
namespace {

using kinds::Name;

enum class Ns : std::uint8_t { html, svg, mathml };

// Groups of open elements, each kept as a chain from its topmost member down, so that every
// question the rules ask of the open elements is answered in constant time.
enum Chain : std::size_t {
    defaultScope,
    buttonScope,
    listItemScope,
    tableScope,
    special,
    itemStop, // special but address, div and p: where an li, dd or dt start stops looking
    htmlElement,
    heading,
    cell,
    section,     // tbody, thead, tfoot
    modeElement, // the elements the insertion mode follows from
    chainCount
};

// The parser's html and body elements stand below the open elements kept here.
constexpr std::size_t maximumOpen = maximumDepth - 2;

struct Entry {
    Name name = Name::other;
    Ns ns = Ns::html;
    int id = 0; // the name's index in the chains by name
    std::uint32_t chains = 0;
    int belowSameName = -1;
    std::array<int, chainCount> below{};
    int listed = -1; // its place in the list of formatting elements
    bool alias = false;
    bool textIntegration = false; // MathML mi, mo, mn, ms, mtext
    bool htmlIntegration = false; // SVG foreignObject, desc, title; annotation-xml for HTML
    std::string text;             // the name as written
    std::vector<TokenAttribute> attributes;
};

// An SVG or MathML element that could not open: past the depth bound, or the budget.
struct Unwritten {
    std::size_t nameHash = 0;
    Ns ns = Ns::svg;
    bool textIntegration = false;
    bool htmlIntegration = false;
    bool annotationXml = false;
    int belowSameName = -1;
};

// Those kept track of at once; deeper ones are taken as closed where they open.
constexpr std::size_t maximumUnwritten = 1024;

struct Listed {
    bool marker = false;
    Name name = Name::other;
    std::string text;
    std::vector<TokenAttribute> attributes;
    std::size_t attributesHash = 0;
    int open = -1; // its element on the stack, or -1 once closed
};

enum class Mode { body, table, tableBody, row, cell, caption, columnGroup, select, selectInTable };

bool isAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpaceOnly(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
            return false;
    return true;
}

// Independent of the attributes' order, as the parser compares them.
std::size_t hashOf(const std::vector<TokenAttribute>& attributes) {
    std::size_t hash = attributes.size();
    for (const auto& attribute : attributes)
        hash +=
            std::hash<std::string>{}(attribute.name) * 31 + std::hash<std::string_view>{}(attribute.value);
    return hash;
}

bool sameAttributes(const std::vector<TokenAttribute>& a, const std::vector<TokenAttribute>& b) {
    if (a.size() != b.size())
        return false;
    for (const auto& attribute : a) {
        bool found = false;
        for (const auto& other : b)
            found = found || (other.name == attribute.name && other.value == attribute.value);
        if (!found)
            return false;
    }
    return true;
}

const TokenAttribute* attributeNamed(const std::vector<TokenAttribute>& attributes, std::string_view name) {
    for (const auto& attribute : attributes)
        if (attribute.name == name)
            return &attribute;
    return nullptr;
}

// Only a document type can take the parser out of quirks mode, where a table start does not close
// an open paragraph. The legacy public identifiers of mail clients are recognised.
bool isNoQuirksDoctype(std::string_view declaration) {
    const std::string text = ascii::lowercased(declaration);
    std::size_t at = text.find_first_not_of(" \t\n\f\r", 7); // after "doctype"
    if (at == std::string::npos || text.compare(at, 4, "html") != 0)
        return false;
    at += 4;
    if (at < text.size() && text.find_first_of(" \t\n\f\r", at) != at)
        return false;
    const auto publicAt = text.find("public", at);
    if (publicAt == std::string::npos)
        return text.find("system", at) == std::string::npos ||
               text.find("about:legacy-compat") != std::string::npos;
    constexpr std::array<std::string_view, 13> quirky{"\"-//w3c//dtd html 4.0 transitional//",
                                                      "\"-//w3c//dtd html 4.0 frameset//",
                                                      "\"-//w3c//dtd html 3",
                                                      "\"-//w3c//dtd html 2",
                                                      "\"-//ietf//",
                                                      "\"-//w3o//",
                                                      "\"-//netscape comm. corp.//",
                                                      "\"-//microsoft//",
                                                      "\"-//softquad",
                                                      "\"-//spyglass//",
                                                      "\"-//webtechs//",
                                                      "\"-//w3c//dtd w3 html//",
                                                      "\"-//w3c//dtd html experimental"};
    for (const auto prefix : quirky) {
        if (text.find(prefix, publicAt) != std::string::npos)
            return false;
        std::string single(prefix);
        single[0] = '\'';
        if (text.find(single, publicAt) != std::string::npos)
            return false;
    }
    // HTML 4.01 transitional and frameset are quirky without a system identifier.
    const bool loose = text.find("-//w3c//dtd html 4.01 transitional//", publicAt) != std::string::npos ||
                       text.find("-//w3c//dtd html 4.01 frameset//", publicAt) != std::string::npos;
    const auto quotes = std::count(text.begin() + static_cast<long>(publicAt), text.end(), '"') +
                        std::count(text.begin() + static_cast<long>(publicAt), text.end(), '\'');
    return !loose || quotes >= 4;
}

class Rewriter {
public:
    explicit Rewriter(std::string_view html)
        : tokenizer_(html), budget_(nodeBudget(html.size())), lastHtml_(256, -1), lastForeign_(256, -1) {
        out_.reserve(html.size() + html.size() / 4 + 64);
        last_.fill(-1);
    }

    BoundedHtml run() {
        while (true) {
            tokenizer_.setCdataAllowed(inForeign());
            Token& token = tokenizer_.next();
            if (token.kind == Token::Kind::end)
                break;
            handle(token);
        }
        popThrough(0);
        return {std::move(out_), nodes_};
    }

private:
    // ---- Writing.

    bool affordable(std::size_t nodes) const { return nodes_ + nodes <= budget_; }

    static void writeName(std::string& out, std::string_view name, bool alias) {
        if (!alias) {
            out += name;
            return;
        }
        for (const char c : name)
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        out += '_';
    }

    void writeStart(std::string_view name, bool alias, const std::vector<TokenAttribute>& attributes,
                    bool selfClosing) {
        out_ += '<';
        writeName(out_, name, alias);
        for (const auto& attribute : attributes) {
            out_ += ' ';
            out_ += attribute.name;
            out_ += "=\"";
            for (const char c : attribute.value) {
                if (c == '"')
                    out_ += "&quot;";
                else
                    out_ += c;
            }
            out_ += '"';
        }
        out_ += selfClosing ? "/>" : ">";
        lastText_ = false;
    }

    void writeEnd(const Entry& entry) {
        out_ += "</";
        writeName(out_, entry.text, entry.alias);
        out_ += '>';
        lastText_ = false;
    }

    // How text the parser read in another state is written for it to read as ordinary text: with
    // a NUL as the replacement character that state made of it, and for raw text and CDATA, which
    // have no character references, with "&" escaped.
    enum class Read { asText, asEscapable, asLiteral };

    // Text as it stands, its character references left to the parser, "<" escaped. Where tokens
    // between two runs were dropped, a reference the first one leaves unfinished must not take
    // the second one's first character.
    void writeText(std::string_view text, Read read = Read::asText) {
        if (text.empty())
            return;
        if (!lastText_) {
            ++nodes_;
        } else if (endsInUnfinishedReference()) {
            const char first = text[0];
            if (isAlphanumeric(first) || first == '#' || first == ';') {
                out_ += "&#" + std::to_string(static_cast<int>(first)) + ";";
                text.remove_prefix(1);
            }
        }
        for (const char c : text) {
            if (c == '<')
                out_ += "&lt;";
            else if (c == '&' && read == Read::asLiteral)
                out_ += "&amp;";
            else if (c == '\0' && read != Read::asText)
                out_ += "\xEF\xBF\xBD";
            else
                out_ += c;
        }
        lastText_ = true;
    }

    bool endsInUnfinishedReference() const {
        const std::size_t from = out_.size() > 40 ? out_.size() - 40 : 0;
        for (std::size_t i = out_.size(); i-- > from;) {
            const char c = out_[i];
            if (c == '&')
                return true;
            if (!isAlphanumeric(c) && c != '#')
                return false;
        }
        return false;
    }

    // An element without content: none nests past the depth bound either.
    void writeVoid(std::string_view name, std::vector<TokenAttribute>& attributes) {
        if (!canOpen() || !fitAttributes(attributes))
            return;
        nodes_ += 1 + attributes.size();
        writeStart(name, false, attributes, true);
    }

    // Drops the attributes the budget cannot take; false when it cannot take the element.
    bool fitAttributes(std::vector<TokenAttribute>& attributes) const {
        if (affordable(1 + attributes.size()))
            return true;
        attributes.clear();
        return affordable(1);
    }

    // ---- The open elements.

    Entry* current() { return stack_.empty() ? nullptr : &stack_.back(); }
    const Entry* current() const { return stack_.empty() ? nullptr : &stack_.back(); }

    bool inForeign() const { return !unwritten_.empty() || (current() && current()->ns != Ns::html); }

    bool currentIs(Name name) const {
        const Entry* top = current();
        return top && top->ns == Ns::html && top->name == name;
    }

    int idOf(Name name, const std::string& text, bool create) {
        if (name != Name::other)
            return static_cast<int>(name);
        if (const auto found = otherIds_.find(text); found != otherIds_.end())
            return found->second;
        if (!create)
            return -1;
        int id;
        if (!freeIds_.empty()) {
            id = freeIds_.back();
            freeIds_.pop_back();
        } else {
            id = static_cast<int>(lastHtml_.size());
            lastHtml_.push_back(-1);
            lastForeign_.push_back(-1);
            uses_.resize(lastHtml_.size());
        }
        otherIds_.emplace(text, id);
        return id;
    }

    int topmost(Name name) const { return lastHtml_[static_cast<std::size_t>(name)]; }

    int topmost(Chain chain) const { return last_[chain]; }

    static bool inScope(int index, int boundary) { return index >= 0 && index >= boundary; }

    bool hasInScope(Name name, Chain boundary) const { return inScope(topmost(name), topmost(boundary)); }

    std::uint32_t chainsOf(const Entry& entry) const {
        std::uint32_t chains = 0;
        const auto add = [&](Chain chain) { chains |= 1u << chain; };
        if (entry.ns == Ns::html) {
            const std::uint32_t groups = kinds::groupsOf(entry.name);
            add(htmlElement);
            if (groups & kinds::scopeBoundary) {
                add(defaultScope);
                add(buttonScope);
                add(listItemScope);
            }
            if (entry.name == Name::button)
                add(buttonScope);
            if (entry.name == Name::ol || entry.name == Name::ul)
                add(listItemScope);
            if (entry.name == Name::table)
                add(tableScope);
            if (groups & kinds::special) {
                add(special);
                if (entry.name != Name::address && entry.name != Name::div && entry.name != Name::p)
                    add(itemStop);
            }
            if (kinds::isHeading(entry.name))
                add(heading);
            if (entry.name == Name::td || entry.name == Name::th)
                add(cell);
            if (entry.name == Name::tbody || entry.name == Name::thead || entry.name == Name::tfoot)
                add(section);
            switch (entry.name) {
            case Name::select:
            case Name::td:
            case Name::th:
            case Name::tr:
            case Name::tbody:
            case Name::thead:
            case Name::tfoot:
            case Name::caption:
            case Name::colgroup:
            case Name::table:
                add(modeElement);
                break;
            default:
                break;
            }
        } else if (entry.textIntegration || entry.htmlIntegration || entry.name == Name::annotationXml) {
            add(defaultScope);
            add(buttonScope);
            add(listItemScope);
            add(special);
            add(itemStop);
        }
        return chains;
    }

    void link(int index) {
        Entry& entry = stack_[static_cast<std::size_t>(index)];
        for (std::size_t chain = 0; chain < chainCount; ++chain) {
            if (entry.chains & (1u << chain)) {
                entry.below[chain] = last_[chain];
                last_[chain] = index;
            }
        }
        auto& byName = entry.ns == Ns::html ? lastHtml_ : lastForeign_;
        entry.belowSameName = byName[static_cast<std::size_t>(entry.id)];
        byName[static_cast<std::size_t>(entry.id)] = index;
    }

    void unlink(const Entry& entry) {
        for (std::size_t chain = 0; chain < chainCount; ++chain)
            if (entry.chains & (1u << chain))
                last_[chain] = entry.below[chain];
        auto& byName = entry.ns == Ns::html ? lastHtml_ : lastForeign_;
        byName[static_cast<std::size_t>(entry.id)] = entry.belowSameName;
    }

    // Whether an element can open: within the depth bound and the budget, and not inside one
    // that could not.
    bool canOpen() const { return stack_.size() < maximumOpen && unwritten_.empty() && affordable(1); }

    // Writes the start tag and opens the element; false when depth or budget leave no room.
    bool push(Name name, Ns ns, std::string text, std::vector<TokenAttribute> attributes,
              bool reopened = false) {
        if (!canOpen() || !fitAttributes(attributes))
            return false;
        // Formatting elements, and plaintext in SVG and MathML, which the parser would read as
        // the HTML element that takes all the rest as text, were it to take it for HTML.
        const bool alias =
            (kinds::groupsOf(name) & kinds::formatting) != 0 || (ns != Ns::html && name == Name::plaintext);
        if (reopened) {
            // Written again without input of their own: their share of the bytes is bounded too.
            std::size_t bytes = 2 * text.size() + 6;
            for (const auto& attribute : attributes)
                bytes += attribute.name.size() + attribute.value.size() + 4;
            if (reopenedBytes_ + bytes > tokenizer_.consumed() + 4096)
                return false;
            reopenedBytes_ += bytes;
        }
        Entry entry;
        entry.name = name;
        entry.ns = ns;
        entry.alias = alias;
        entry.id = idOf(name, text, true);
        entry.textIntegration = isTextIntegration(name, ns);
        entry.htmlIntegration = isHtmlIntegration(name, ns, attributes);
        entry.chains = chainsOf(entry);
        nodes_ += 1 + attributes.size();
        writeStart(text, alias, attributes, false);
        entry.text = std::move(text);
        entry.attributes = std::move(attributes);
        ++uses_[static_cast<std::size_t>(entry.id)];
        stack_.push_back(std::move(entry));
        link(static_cast<int>(stack_.size()) - 1);
        return true;
    }

    static bool isTextIntegration(Name name, Ns ns) {
        return ns == Ns::mathml && (name == Name::mi || name == Name::mo || name == Name::mn ||
                                    name == Name::ms || name == Name::mtext);
    }

    static bool isHtmlIntegration(Name name, Ns ns, const std::vector<TokenAttribute>& attributes) {
        if (ns == Ns::svg)
            return name == Name::foreignObject || name == Name::desc || name == Name::title;
        if (ns == Ns::mathml && name == Name::annotationXml) {
            const TokenAttribute* encoding = attributeNamed(attributes, "encoding");
            return encoding && (ascii::equalsIgnoringCase(encoding->value, "text/html") ||
                                ascii::equalsIgnoringCase(encoding->value, "application/xhtml+xml"));
        }
        return false;
    }

    bool pushHtml(Token& token, Name name) {
        return push(name, Ns::html, std::move(token.name), std::move(token.attributes));
    }

    void release(const Entry& entry) {
        if (--uses_[static_cast<std::size_t>(entry.id)] == 0 && entry.name == Name::other) {
            otherIds_.erase(entry.text);
            freeIds_.push_back(entry.id);
        }
    }

    // Closes the current element; a formatting element stays listed, to be opened again.
    void pop() {
        closeUnwritten();
        Entry& entry = stack_.back();
        if (formIndex_ == static_cast<int>(stack_.size()) - 1)
            formIndex_ = -1;
        writeEnd(entry);
        if (entry.listed >= 0)
            list_[static_cast<std::size_t>(entry.listed)].open = -1;
        unlink(entry);
        release(entry);
        stack_.pop_back();
    }

    void popThrough(int index) {
        while (static_cast<int>(stack_.size()) > index)
            pop();
    }

    // Takes an element out of the middle, where the parser does the same (a form's end tag).
    void removeAt(int index) {
        Entry& entry = stack_[static_cast<std::size_t>(index)];
        if (entry.listed >= 0)
            list_[static_cast<std::size_t>(entry.listed)].open = -1;
        release(entry);
        stack_.erase(stack_.begin() + index);
        last_.fill(-1);
        std::fill(lastHtml_.begin(), lastHtml_.end(), -1);
        std::fill(lastForeign_.begin(), lastForeign_.end(), -1);
        for (std::size_t i = 0; i < stack_.size(); ++i) {
            link(static_cast<int>(i));
            if (stack_[i].listed >= 0)
                list_[static_cast<std::size_t>(stack_[i].listed)].open = static_cast<int>(i);
        }
        if (formIndex_ > index)
            --formIndex_;
    }

    void generateImpliedEndTags(Name except = Name::other) {
        while (const Entry* top = current()) {
            if (top->ns != Ns::html || !(kinds::groupsOf(top->name) & kinds::impliedEnd) ||
                top->name == except)
                return;
            pop();
        }
    }

    void closeParagraphInButtonScope() {
        if (hasInScope(Name::p, buttonScope))
            popThrough(topmost(Name::p));
    }

    Mode mode() const {
        const int at = topmost(modeElement);
        if (at < 0)
            return Mode::body;
        switch (stack_[static_cast<std::size_t>(at)].name) {
        case Name::select:
            return topmost(Name::table) >= 0 ? Mode::selectInTable : Mode::select;
        case Name::td:
        case Name::th:
            return Mode::cell;
        case Name::tr:
            return Mode::row;
        case Name::tbody:
        case Name::thead:
        case Name::tfoot:
            return Mode::tableBody;
        case Name::caption:
            return Mode::caption;
        case Name::colgroup:
            return Mode::columnGroup;
        default:
            return Mode::table;
        }
    }

    // Closes what stands above the nearest element of the given kind (a table, a section, a row).
    void clearBackTo(int index) { popThrough(index + 1); }

    // ---- The list of formatting elements.

    std::size_t afterLastMarker() const {
        std::size_t at = list_.size();
        while (at > 0 && !list_[at - 1].marker)
            --at;
        return at;
    }

    void relist(std::size_t from) {
        for (std::size_t i = from; i < list_.size(); ++i)
            if (list_[i].open >= 0)
                stack_[static_cast<std::size_t>(list_[i].open)].listed = static_cast<int>(i);
    }

    void unlist(std::size_t at) {
        if (list_[at].open >= 0)
            stack_[static_cast<std::size_t>(list_[at].open)].listed = -1;
        list_.erase(list_.begin() + static_cast<long>(at));
        relist(at);
    }

    void insertMarker() {
        Listed marker;
        marker.marker = true;
        list_.push_back(std::move(marker));
    }

    void clearToLastMarker() {
        while (!list_.empty()) {
            const bool marker = list_.back().marker;
            unlist(list_.size() - 1);
            if (marker)
                return;
        }
    }

    // Lists the formatting element just opened: no more than three alike after the last marker,
    // as the parser keeps them, and no more than `maximumReopened` in all, keeping the oldest
    // (which hold what the mail's parts share) and the newest.
    void list() {
        Entry& entry = stack_.back();
        Listed listed{false,
                      entry.name,
                      entry.text,
                      entry.attributes,
                      hashOf(entry.attributes),
                      static_cast<int>(stack_.size()) - 1};
        const std::size_t start = afterLastMarker();
        int alike = 0;
        std::size_t earliest = 0;
        for (std::size_t i = list_.size(); i-- > start;) {
            const Listed& other = list_[i];
            if (other.name == listed.name && other.attributesHash == listed.attributesHash &&
                sameAttributes(other.attributes, listed.attributes)) {
                ++alike;
                earliest = i;
            }
        }
        if (alike >= 3)
            unlist(earliest);
        if (list_.size() - start >= maximumReopened) {
            // Not the a element, which is never more than one: the parser, reading the page back,
            // still has it, and would close it before a nested one.
            std::size_t evicted = start + maximumReopened / 2;
            if (list_[evicted].name == Name::a)
                ++evicted;
            unlist(evicted);
        }
        list_.push_back(std::move(listed));
        stack_.back().listed = static_cast<int>(list_.size()) - 1;
    }

    void reconstruct() {
        if (list_.empty() || list_.back().marker || list_.back().open >= 0)
            return;
        std::size_t at = list_.size() - 1;
        while (at > 0 && !list_[at - 1].marker && list_[at - 1].open < 0)
            --at;
        for (; at < list_.size(); ++at)
            if (!reopen(at))
                return;
    }

    bool reopen(std::size_t at) {
        Listed& listed = list_[at];
        if (!push(listed.name, Ns::html, listed.text, listed.attributes, true))
            return false;
        listed.open = static_cast<int>(stack_.size()) - 1;
        stack_.back().listed = static_cast<int>(at);
        return true;
    }

    int lastListed(Name name) const {
        for (std::size_t i = list_.size(); i-- > 0;) {
            if (list_[i].marker)
                return -1;
            if (list_[i].name == name)
                return static_cast<int>(i);
        }
        return -1;
    }

    // The adoption agency: an end tag of a formatting element (or a start tag of a or nobr that
    // closes an open one). False when the end tag is to be handled as any other end tag.
    bool adopt(Name name) {
        if (currentIs(name) && current()->listed < 0) {
            pop();
            return true;
        }
        const int listedAt = lastListed(name);
        if (listedAt < 0)
            return false;
        const int at = list_[static_cast<std::size_t>(listedAt)].open;
        if (at < 0) {
            unlist(static_cast<std::size_t>(listedAt));
            return true;
        }
        if (!inScope(at, topmost(defaultScope)))
            return true;
        unlist(static_cast<std::size_t>(listedAt));
        if (topmost(special) < at) {
            popThrough(at);
            return true;
        }
        moveBlocksOut(at);
        return true;
    }

    // The parser moves the blocks inside a misnested formatting element out of it, with the
    // formatting elements between them, and goes on inside the last block. Written out, the
    // elements from the formatting element up are closed and those the parser keeps opened again:
    // the text keeps its formatting, and the block continues as a copy of itself.
    void moveBlocksOut(int at) {
        const int topBlock = topmost(special);
        struct Kept {
            Name name;
            Ns ns;
            std::string text;
            std::vector<TokenAttribute> attributes;
            int listed;
        };
        std::vector<Kept> kept;
        for (int i = at + 1; i <= topBlock; ++i) {
            const Entry& entry = stack_[static_cast<std::size_t>(i)];
            const bool block = (entry.chains & (1u << special)) != 0;
            if ((block && !(entry.ns == Ns::html && entry.name == Name::form)) || entry.listed >= 0)
                kept.push_back({entry.name, entry.ns, entry.text, entry.attributes, entry.listed});
        }
        popThrough(at);
        for (auto& element : kept) {
            if (element.listed >= 0) {
                if (!reopen(static_cast<std::size_t>(element.listed)))
                    return;
            } else if (!push(element.name, element.ns, std::move(element.text), std::move(element.attributes),
                             true)) {
                return;
            }
        }
    }

    // ---- SVG and MathML elements left unwritten.
    //
    // Where an SVG or MathML element cannot open, it is not written and its text goes to the
    // element around it; but what follows goes by its rules, as in the parse: inside it a style,
    // a script or an iframe holds no raw text and a template is no template, a block's start tag
    // leaves it, and an end tag closes the nearest of its name. Nothing opens above it, so the
    // first element closed below it closes it too.

    void leaveUnwritten(Name name, Ns ns, const Token& token) {
        if (token.selfClosing || unwritten_.size() >= maximumUnwritten)
            return;
        Unwritten element;
        element.nameHash = std::hash<std::string_view>{}(token.name);
        element.ns = ns;
        element.textIntegration = isTextIntegration(name, ns);
        element.htmlIntegration = isHtmlIntegration(name, ns, token.attributes);
        element.annotationXml = ns == Ns::mathml && name == Name::annotationXml;
        const auto named = lastUnwritten_.try_emplace(element.nameHash, -1).first;
        element.belowSameName = named->second;
        named->second = static_cast<int>(unwritten_.size());
        unwritten_.push_back(element);
    }

    void popUnwritten() {
        const Unwritten& element = unwritten_.back();
        if (element.belowSameName >= 0)
            lastUnwritten_[element.nameHash] = element.belowSameName;
        else
            lastUnwritten_.erase(element.nameHash);
        unwritten_.pop_back();
    }

    // One by one, each as it was added: clearing the map would cost its every bucket each time.
    void closeUnwritten() {
        while (!unwritten_.empty())
            popUnwritten();
    }

    // Start tags that go by the HTML rules inside an unwritten element: only what they do to the
    // tokenizer matters, as none of them opens.
    void startInUnwritten(Token& token) {
        using Content = HtmlTokenizer::Content;
        const Name name = kinds::nameOf(token.name);
        switch (name) {
        case Name::math:
        case Name::svg:
            return leaveUnwritten(name, name == Name::svg ? Ns::svg : Ns::mathml, token);
        case Name::style:
            return openRaw(token, name, "style", Content::rawText, Raw::styleSheet);
        case Name::title:
        case Name::textarea: {
            const std::string endName = token.name;
            return openRaw(token, name, endName, Content::rcdata, Raw::escapable);
        }
        case Name::noframes:
        case Name::iframe:
        case Name::noembed: {
            const std::string endName = token.name;
            return openRaw(token, name, endName, Content::rawText, Raw::dropped);
        }
        case Name::script:
            return openRaw(token, name, "script", Content::scriptData, Raw::script);
        case Name::xmp:
        case Name::plaintext:
            return openRaw(token, Name::pre, "xmp", name == Name::xmp ? Content::rawText : Content::plainText,
                           Raw::plain);
        default:
            if (token.name == "template")
                skippedTemplates_ = 1;
            return;
        }
    }

    // ---- Tokens.

    void handle(Token& token) {
        if (skippedTemplates_ > 0)
            return skipInTemplate(token);
        if (rawElement_ != Raw::none && token.kind == Token::Kind::text)
            return rawText(token.text);
        if (rawElement_ != Raw::none && token.kind == Token::Kind::endTag) {
            if (rawPushed_)
                pop();
            rawElement_ = Raw::none;
            return;
        }
        const bool newlineDropped = dropsNewline_;
        dropsNewline_ = false;
        switch (token.kind) {
        case Token::Kind::text:
            if (newlineDropped && (token.text.starts_with('\n') || token.text.starts_with('\r'))) {
                const std::size_t length = token.text.starts_with("\r\n") ? 2 : 1;
                writeText(token.text.substr(0, length));
                token.text.remove_prefix(length);
            }
            return text(token.text);
        case Token::Kind::cdata:
            return text(token.text, Read::asLiteral);
        case Token::Kind::comment:
            return;
        case Token::Kind::doctype:
            if (!sawContent_ && !sawDoctype_) {
                sawDoctype_ = true;
                noQuirks_ = isNoQuirksDoctype(token.text);
                out_ += "<!";
                out_ += token.text;
                out_ += '>';
                ++nodes_;
            }
            return;
        case Token::Kind::startTag:
            sawContent_ = true;
            return start(token);
        case Token::Kind::endTag:
            return end(token);
        case Token::Kind::end:
            return;
        }
    }

    // Whether the token goes by the HTML rules rather than those of SVG and MathML content.
    // `startTag`: the name of a start tag, or null for characters.
    bool byHtmlRules(const std::string* startTag) const {
        bool textIntegration, htmlIntegration, annotationXml;
        if (!unwritten_.empty()) {
            const Unwritten& top = unwritten_.back();
            textIntegration = top.textIntegration;
            htmlIntegration = top.htmlIntegration;
            annotationXml = top.annotationXml;
        } else {
            const Entry* top = current();
            if (!top || top->ns == Ns::html)
                return true;
            textIntegration = top->textIntegration;
            htmlIntegration = top->htmlIntegration;
            annotationXml = top->ns == Ns::mathml && top->name == Name::annotationXml;
        }
        if (textIntegration && (!startTag || (kinds::nameOf(*startTag) != Name::mglyph &&
                                              kinds::nameOf(*startTag) != Name::malignmark)))
            return true;
        if (annotationXml && startTag && *startTag == "svg")
            return true;
        return htmlIntegration;
    }

    void text(std::string_view run, Read read = Read::asText) {
        if (run.empty())
            return;
        if (!isSpaceOnly(run))
            sawContent_ = true;
        if (!byHtmlRules(nullptr))
            return writeText(run, read);
        switch (mode()) {
        case Mode::table:
        case Mode::tableBody:
        case Mode::row:
            // Text that is not white space goes in front of the table, with its formatting.
            if (!isSpaceOnly(run))
                reconstruct();
            return writeText(run, read);
        case Mode::columnGroup:
            if (isSpaceOnly(run))
                return writeText(run, read);
            pop();
            return text(run, read);
        case Mode::select:
        case Mode::selectInTable:
            return writeText(run, read);
        default:
            // White space alone opens no left-open formatting element again: between the
            // paragraphs of old clients' markup it would nest each paragraph one level deeper.
            if (!isSpaceOnly(run))
                reconstruct();
            return writeText(run, read);
        }
    }

    // ---- Raw text.

    enum class Raw { none, escapable, styleSheet, dropped, script, plain };

    // Opens an element whose content the tokenizer reads up to the end tag of `endName`; a
    // script is left out whole. Where the element cannot open, its text goes to the element around.
    void openRaw(Token& token, Name name, std::string_view endName, HtmlTokenizer::Content content, Raw raw) {
        tokenizer_.setContent(content, endName);
        rawElement_ = raw;
        rawPushed_ = raw != Raw::script && pushHtml(token, name);
    }

    void rawText(std::string_view text) {
        switch (rawElement_) {
        case Raw::escapable:
            // Where the element could not open, its text goes to the element around it.
            return writeText(text, rawPushed_ ? Read::asText : Read::asEscapable);
        case Raw::plain:
            return writeText(text, Read::asLiteral);
        case Raw::styleSheet:
            if (!rawPushed_)
                return;
            return writeStyleSheet(text);
        case Raw::none:
        case Raw::dropped:
        case Raw::script:
            return;
        }
    }

    void writeStyleSheet(std::string_view text) {
        // "<!--" and "-->" are no more than white space to a style sheet; any other "<" is written
        // as the escape CSS reads the same.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 4, "<!--") == 0)
                i += 3;
            else if (text[i] == '<')
                out_ += "\\3c ";
            else
                out_ += text[i];
        }
        ++nodes_;
        lastText_ = false;
    }

    // Template contents are inert, and the parser gives them rules of their own: they are left out.
    void skipInTemplate(Token& token) {
        if (token.kind == Token::Kind::startTag && token.name == "template")
            ++skippedTemplates_;
        else if (token.kind == Token::Kind::endTag && token.name == "template")
            --skippedTemplates_;
        else if (token.kind == Token::Kind::startTag && !token.selfClosing)
            skipRawContent(token.name);
    }

    void skipRawContent(std::string_view name) {
        using Content = HtmlTokenizer::Content;
        const Name known = kinds::nameOf(name);
        if (known == Name::style || known == Name::xmp || known == Name::iframe || known == Name::noembed ||
            known == Name::noframes)
            tokenizer_.setContent(Content::rawText, name);
        else if (known == Name::title || known == Name::textarea)
            tokenizer_.setContent(Content::rcdata, name);
        else if (known == Name::script)
            tokenizer_.setContent(Content::scriptData, name);
        else if (known == Name::plaintext)
            tokenizer_.setContent(Content::plainText, name);
    }

    // ---- Start tags.

    void start(Token& token) {
        if (!byHtmlRules(&token.name))
            return startInForeign(token);
        if (!unwritten_.empty())
            return startInUnwritten(token);
        const Name name = kinds::nameOf(token.name);
        switch (mode()) {
        case Mode::table:
            return startInTable(token, name);
        case Mode::tableBody:
            return startInTableBody(token, name);
        case Mode::row:
            return startInRow(token, name);
        case Mode::cell:
            return startInCell(token, name);
        case Mode::caption:
            return startInCaption(token, name);
        case Mode::columnGroup:
            return startInColumnGroup(token, name);
        case Mode::select:
            return startInSelect(token, name);
        case Mode::selectInTable:
            return startInSelectInTable(token, name);
        case Mode::body:
            return startInBody(token, name);
        }
    }

    void startInForeign(Token& token) {
        const Name name = kinds::nameOf(token.name);
        const bool breaksOut = (kinds::groupsOf(name) & kinds::breaksOutOfForeign) ||
                               (name == Name::font && (attributeNamed(token.attributes, "color") ||
                                                       attributeNamed(token.attributes, "face") ||
                                                       attributeNamed(token.attributes, "size")));
        if (breaksOut) {
            while (!unwritten_.empty() && !unwritten_.back().textIntegration &&
                   !unwritten_.back().htmlIntegration)
                popUnwritten();
            if (unwritten_.empty()) {
                while (const Entry* top = current()) {
                    if (top->ns == Ns::html || top->textIntegration || top->htmlIntegration)
                        break;
                    pop();
                }
            }
            return start(token);
        }
        const Ns ns = unwritten_.empty() ? current()->ns : unwritten_.back().ns;
        if (!canOpen())
            return leaveUnwritten(name, ns, token);
        if (isTableOrDocumentPart(name)) {
            // No SVG or MathML element has these names, and the parser, looking for its insertion
            // mode, would take one for the HTML element (a frameset or a column group drops all
            // text after it): it is left out, its content kept, and so is its end tag.
            if (!token.selfClosing)
                ++droppedForeign_[static_cast<std::size_t>(name)];
            return;
        }
        const bool selfClosing = token.selfClosing;
        if (push(name, ns, std::move(token.name), std::move(token.attributes)) && selfClosing)
            pop();
    }

    static bool isTableOrDocumentPart(Name name) {
        switch (name) {
        case Name::html:
        case Name::frameset:
        case Name::select:
        case Name::caption:
        case Name::colgroup:
        case Name::col:
        case Name::tbody:
        case Name::thead:
        case Name::tfoot:
        case Name::tr:
        case Name::td:
        case Name::th:
            return true;
        default:
            return false;
        }
    }

    void startInBody(Token& token, Name name) {
        const std::uint32_t groups = kinds::groupsOf(name);
        switch (name) {
        case Name::html:
        case Name::body: {
            bool& seen = name == Name::html ? sawHtml_ : sawBody_;
            if (seen || !fitAttributes(token.attributes))
                return;
            seen = true;
            nodes_ += token.attributes.size();
            return writeStart(token.name, false, token.attributes, false);
        }
        case Name::head:
            // The parser opens the head itself; the tag only says where white space goes.
            if (!sawHead_) {
                sawHead_ = true;
                out_ += "<head>";
                lastText_ = false;
            }
            return;
        case Name::frameset:
        case Name::frame:
        case Name::caption:
        case Name::col:
        case Name::colgroup:
        case Name::tbody:
        case Name::td:
        case Name::tfoot:
        case Name::th:
        case Name::thead:
        case Name::tr:
        case Name::isindex:
            return;
        case Name::base:
        case Name::basefont:
        case Name::bgsound:
        case Name::link:
        case Name::meta:
        case Name::param:
        case Name::source:
        case Name::track:
            return writeVoid(token.name, token.attributes);
        case Name::style:
            return openRaw(token, name, "style", HtmlTokenizer::Content::rawText, Raw::styleSheet);
        case Name::title:
            return openRaw(token, name, "title", HtmlTokenizer::Content::rcdata, Raw::escapable);
        case Name::noframes:
        case Name::iframe:
        case Name::noembed: {
            const std::string endName = token.name;
            return openRaw(token, name, endName, HtmlTokenizer::Content::rawText, Raw::dropped);
        }
        case Name::script:
            return openRaw(token, name, "script", HtmlTokenizer::Content::scriptData, Raw::script);
        case Name::textarea:
            return openRaw(token, name, "textarea", HtmlTokenizer::Content::rcdata, Raw::escapable);
        case Name::xmp:
        case Name::plaintext: {
            // Their text shown as it stands: a pre element with that text escaped, its first line
            // feed kept from the one the pre element drops.
            closeParagraphInButtonScope();
            if (name == Name::xmp)
                reconstruct();
            token.name = "pre";
            openRaw(token, Name::pre, "xmp",
                    name == Name::xmp ? HtmlTokenizer::Content::rawText : HtmlTokenizer::Content::plainText,
                    Raw::plain);
            return writeText("\n");
        }
        case Name::li:
        case Name::dd:
        case Name::dt: {
            int open = name == Name::li ? topmost(Name::li) : std::max(topmost(Name::dd), topmost(Name::dt));
            if (open >= 0 && open >= topmost(itemStop))
                popThrough(open);
            closeParagraphInButtonScope();
            pushHtml(token, name);
            return;
        }
        case Name::form:
            if (formPointer_)
                return;
            closeParagraphInButtonScope();
            if (pushHtml(token, name)) {
                formPointer_ = true;
                formIndex_ = static_cast<int>(stack_.size()) - 1;
            }
            return;
        case Name::button:
            if (hasInScope(Name::button, defaultScope))
                popThrough(topmost(Name::button));
            reconstruct();
            pushHtml(token, name);
            return;
        case Name::a:
            if (const int listed = lastListed(Name::a); listed >= 0) {
                const int open = list_[static_cast<std::size_t>(listed)].open;
                adopt(Name::a);
                const int still = lastListed(Name::a);
                // Left open where it cannot be closed (past a table): a link inside it would be a
                // link inside a link, which no parse reads back the same. It stays listed, for
                // every later link there to be left out too, and their text joins it.
                if (still == listed && open >= 0 && list_[static_cast<std::size_t>(still)].open == open) {
                    ++droppedLinks_;
                    return;
                }
                if (still >= 0)
                    unlist(static_cast<std::size_t>(still));
            }
            reconstruct();
            if (pushHtml(token, name))
                list();
            return;
        case Name::nobr:
            reconstruct();
            if (hasInScope(Name::nobr, defaultScope)) {
                adopt(Name::nobr);
                reconstruct();
            }
            if (pushHtml(token, name))
                list();
            return;
        case Name::applet:
        case Name::marquee:
        case Name::object:
            reconstruct();
            if (pushHtml(token, name))
                insertMarker();
            return;
        case Name::table:
            if (noQuirks_)
                closeParagraphInButtonScope();
            pushHtml(token, name);
            return;
        case Name::area:
        case Name::br:
        case Name::embed:
        case Name::img:
        case Name::keygen:
        case Name::wbr:
        case Name::input:
            reconstruct();
            return writeVoid(token.name, token.attributes);
        case Name::image:
            reconstruct();
            return writeVoid("img", token.attributes);
        case Name::hr:
            closeParagraphInButtonScope();
            return writeVoid(token.name, token.attributes);
        case Name::pre:
        case Name::listing:
            closeParagraphInButtonScope();
            if (pushHtml(token, name))
                dropsNewline_ = true;
            return;
        case Name::select:
        case Name::math:
        case Name::svg:
            break;
        case Name::optgroup:
        case Name::option:
            if (currentIs(Name::option))
                pop();
            reconstruct();
            pushHtml(token, name);
            return;
        case Name::rb:
        case Name::rtc:
        case Name::rp:
        case Name::rt:
            if (hasInScope(Name::ruby, defaultScope))
                generateImpliedEndTags(name == Name::rp || name == Name::rt ? Name::rtc : Name::other);
            pushHtml(token, name);
            return;
        default:
            break;
        }
        if (token.name == "template") {
            skippedTemplates_ = 1;
            return;
        }
        if (groups & kinds::closesParagraph) {
            closeParagraphInButtonScope();
            if (kinds::isHeading(name) && current() && current()->ns == Ns::html &&
                kinds::isHeading(current()->name))
                pop();
            pushHtml(token, name);
            return;
        }
        reconstruct();
        if (name == Name::math || name == Name::svg) {
            const Ns ns = name == Name::svg ? Ns::svg : Ns::mathml;
            if (!canOpen())
                return leaveUnwritten(name, ns, token);
            const bool selfClosing = token.selfClosing;
            if (push(name, ns, std::move(token.name), std::move(token.attributes)) && selfClosing)
                pop();
            return;
        }
        if (pushHtml(token, name) && (groups & kinds::formatting))
            list();
    }

    void startInTable(Token& token, Name name) {
        switch (name) {
        case Name::caption:
            clearBackTo(topmost(Name::table));
            if (pushHtml(token, name))
                insertMarker();
            return;
        case Name::colgroup:
            clearBackTo(topmost(Name::table));
            pushHtml(token, name);
            return;
        case Name::col:
            clearBackTo(topmost(Name::table));
            if (push(Name::colgroup, Ns::html, "colgroup", {}))
                start(token);
            return;
        case Name::tbody:
        case Name::tfoot:
        case Name::thead:
            clearBackTo(topmost(Name::table));
            pushHtml(token, name);
            return;
        case Name::td:
        case Name::th:
        case Name::tr:
            clearBackTo(topmost(Name::table));
            if (push(Name::tbody, Ns::html, "tbody", {}))
                start(token);
            return;
        case Name::table:
            if (hasInScope(Name::table, tableScope)) {
                popThrough(topmost(Name::table));
                start(token);
            }
            return;
        case Name::style:
        case Name::script:
            return startInBody(token, name);
        case Name::input:
            if (const TokenAttribute* type = attributeNamed(token.attributes, "type");
                type && ascii::equalsIgnoringCase(type->value, "hidden"))
                return writeVoid(token.name, token.attributes);
            return startInBody(token, name);
        case Name::form:
            if (formPointer_)
                return;
            if (pushHtml(token, name)) {
                formPointer_ = true;
                formIndex_ = -1;
                pop();
            }
            return;
        default:
            return startInBody(token, name);
        }
    }

    void startInTableBody(Token& token, Name name) {
        switch (name) {
        case Name::tr:
            clearBackTo(topmost(section));
            pushHtml(token, name);
            return;
        case Name::th:
        case Name::td:
            clearBackTo(topmost(section));
            if (push(Name::tr, Ns::html, "tr", {}))
                start(token);
            return;
        case Name::caption:
        case Name::col:
        case Name::colgroup:
        case Name::tbody:
        case Name::tfoot:
        case Name::thead:
            if (!inScope(topmost(section), topmost(tableScope)))
                return;
            popThrough(topmost(section));
            return start(token);
        default:
            return startInTable(token, name);
        }
    }

    void startInRow(Token& token, Name name) {
        switch (name) {
        case Name::th:
        case Name::td:
            clearBackTo(topmost(Name::tr));
            if (pushHtml(token, name))
                insertMarker();
            return;
        case Name::caption:
        case Name::col:
        case Name::colgroup:
        case Name::tbody:
        case Name::tfoot:
        case Name::thead:
        case Name::tr:
            if (!hasInScope(Name::tr, tableScope))
                return;
            popThrough(topmost(Name::tr));
            return start(token);
        default:
            return startInTable(token, name);
        }
    }

    void closeCell() {
        popThrough(topmost(cell));
        clearToLastMarker();
    }

    void startInCell(Token& token, Name name) {
        switch (name) {
        case Name::caption:
        case Name::col:
        case Name::colgroup:
        case Name::tbody:
        case Name::td:
        case Name::tfoot:
        case Name::th:
        case Name::thead:
        case Name::tr:
            if (!inScope(topmost(cell), topmost(tableScope)))
                return;
            closeCell();
            return start(token);
        default:
            return startInBody(token, name);
        }
    }

    void closeCaption() {
        popThrough(topmost(Name::caption));
        clearToLastMarker();
    }

    void startInCaption(Token& token, Name name) {
        switch (name) {
        case Name::caption:
        case Name::col:
        case Name::colgroup:
        case Name::tbody:
        case Name::td:
        case Name::tfoot:
        case Name::th:
        case Name::thead:
        case Name::tr:
            if (!hasInScope(Name::caption, tableScope))
                return;
            closeCaption();
            return start(token);
        default:
            return startInBody(token, name);
        }
    }

    void startInColumnGroup(Token& token, Name name) {
        if (name == Name::col)
            return writeVoid(token.name, token.attributes);
        if (name == Name::html)
            return startInBody(token, name);
        if (!currentIs(Name::colgroup))
            return;
        pop();
        start(token);
    }

    void closeSelect() { popThrough(topmost(Name::select)); }

    void startInSelect(Token& token, Name name) {
        switch (name) {
        case Name::option:
            if (currentIs(Name::option))
                pop();
            pushHtml(token, name);
            return;
        case Name::optgroup:
            if (currentIs(Name::option))
                pop();
            if (currentIs(Name::optgroup))
                pop();
            pushHtml(token, name);
            return;
        case Name::select:
            closeSelect();
            return;
        case Name::input:
        case Name::keygen:
        case Name::textarea:
            closeSelect();
            return start(token);
        case Name::script:
            return startInBody(token, name);
        default:
            return;
        }
    }

    void startInSelectInTable(Token& token, Name name) {
        switch (name) {
        case Name::caption:
        case Name::table:
        case Name::tbody:
        case Name::tfoot:
        case Name::thead:
        case Name::tr:
        case Name::td:
        case Name::th:
            closeSelect();
            return start(token);
        default:
            return startInSelect(token, name);
        }
    }

    // ---- End tags.

    void end(Token& token) {
        if (!unwritten_.empty()) {
            const auto named = lastUnwritten_.find(std::hash<std::string_view>{}(token.name));
            if (named != lastUnwritten_.end()) {
                const std::size_t at = static_cast<std::size_t>(named->second);
                while (unwritten_.size() > at)
                    popUnwritten();
                return;
            }
        }
        const Entry* top = current();
        if (top && top->ns != Ns::html)
            return endInForeign(token);
        endByMode(token, kinds::nameOf(token.name));
    }

    void endByMode(Token& token, Name name) {
        switch (mode()) {
        case Mode::table:
            return endInTable(token, name);
        case Mode::tableBody:
            return endInTableBody(token, name);
        case Mode::row:
            return endInRow(token, name);
        case Mode::cell:
            return endInCell(token, name);
        case Mode::caption:
            return endInCaption(token, name);
        case Mode::columnGroup:
            return endInColumnGroup(token, name);
        case Mode::select:
        case Mode::selectInTable:
            return endInSelect(token, name);
        case Mode::body:
            return endInBody(token, name);
        }
    }

    void endInForeign(Token& token) {
        const int id = idOf(kinds::nameOf(token.name), token.name, false);
        const int foreign = id < 0 ? -1 : lastForeign_[static_cast<std::size_t>(id)];
        if (foreign >= 0 && foreign > topmost(htmlElement))
            return popThrough(foreign);
        if (std::size_t name = static_cast<std::size_t>(kinds::nameOf(token.name));
            droppedForeign_[name] > 0) {
            --droppedForeign_[name];
            return;
        }
        endByMode(token, kinds::nameOf(token.name));
    }

    // Any other end tag: it closes the nearest element of its name, unless a special element
    // stands between.
    void endOther(const Token& token, Name name) {
        const int id = idOf(name, token.name, false);
        if (id < 0)
            return;
        const int open = lastHtml_[static_cast<std::size_t>(id)];
        if (open >= 0 && open >= topmost(special))
            popThrough(open);
    }

    void endInBody(Token& token, Name name) {
        const std::uint32_t groups = kinds::groupsOf(name);
        switch (name) {
        case Name::head:
            if (!sawHeadEnd_) {
                sawHeadEnd_ = true;
                out_ += "</head>";
                lastText_ = false;
            }
            return;
        case Name::body:
        case Name::html:
        case Name::frameset:
        case Name::frame:
            return;
        case Name::p:
            if (!hasInScope(Name::p, buttonScope)) {
                // The parser puts an empty p where it stands, which, written inside SVG or
                // MathML, would take the parser out of them instead: it is left out there.
                if (!inForeign() && push(Name::p, Ns::html, "p", {}))
                    pop();
                return;
            }
            return popThrough(topmost(Name::p));
        case Name::li:
            if (hasInScope(Name::li, listItemScope))
                popThrough(topmost(Name::li));
            return;
        case Name::dd:
        case Name::dt:
            if (hasInScope(name, defaultScope))
                popThrough(topmost(name));
            return;
        case Name::form: {
            const int form = formIndex_;
            formPointer_ = false;
            formIndex_ = -1;
            if (form < 0 || !inScope(form, topmost(defaultScope)))
                return;
            generateImpliedEndTags();
            if (form == static_cast<int>(stack_.size()) - 1)
                return pop();
            writeEnd(stack_[static_cast<std::size_t>(form)]);
            return removeAt(form);
        }
        case Name::applet:
        case Name::marquee:
        case Name::object:
            if (!hasInScope(name, defaultScope))
                return;
            popThrough(topmost(name));
            return clearToLastMarker();
        case Name::br: {
            if (inForeign())
                return; // as the p of a stray </p>
            reconstruct();
            std::vector<TokenAttribute> none;
            return writeVoid("br", none);
        }
        default:
            break;
        }
        if (kinds::isHeading(name)) {
            if (inScope(topmost(heading), topmost(defaultScope)))
                popThrough(topmost(heading));
            return;
        }
        if (groups & kinds::endsInScope) {
            if (hasInScope(name, defaultScope))
                popThrough(topmost(name));
            return;
        }
        if (name == Name::a && droppedLinks_ > 0) {
            --droppedLinks_;
            return;
        }
        if ((groups & kinds::formatting) && adopt(name))
            return;
        endOther(token, name);
    }

    void endInTable(Token& token, Name name) {
        switch (name) {
        case Name::table:
            if (hasInScope(Name::table, tableScope))
                popThrough(topmost(Name::table));
            return;
        case Name::body:
        case Name::caption:
        case Name::col:
        case Name::colgroup:
        case Name::html:
        case Name::tbody:
        case Name::td:
        case Name::tfoot:
        case Name::th:
        case Name::thead:
        case Name::tr:
            return;
        default:
            return endInBody(token, name);
        }
    }

    void endInTableBody(Token& token, Name name) {
        switch (name) {
        case Name::tbody:
        case Name::tfoot:
        case Name::thead:
            if (hasInScope(name, tableScope))
                popThrough(topmost(section));
            return;
        case Name::table:
            if (!inScope(topmost(section), topmost(tableScope)))
                return;
            popThrough(topmost(section));
            return end(token);
        case Name::body:
        case Name::caption:
        case Name::col:
        case Name::colgroup:
        case Name::html:
        case Name::td:
        case Name::th:
        case Name::tr:
            return;
        default:
            return endInTable(token, name);
        }
    }

    void endInRow(Token& token, Name name) {
        switch (name) {
        case Name::tr:
            if (hasInScope(Name::tr, tableScope))
                popThrough(topmost(Name::tr));
            return;
        case Name::table:
            if (!hasInScope(Name::tr, tableScope))
                return;
            popThrough(topmost(Name::tr));
            return end(token);
        case Name::tbody:
        case Name::tfoot:
        case Name::thead:
            if (!hasInScope(name, tableScope) || !hasInScope(Name::tr, tableScope))
                return;
            popThrough(topmost(Name::tr));
            return end(token);
        case Name::body:
        case Name::caption:
        case Name::col:
        case Name::colgroup:
        case Name::html:
        case Name::td:
        case Name::th:
            return;
        default:
            return endInTable(token, name);
        }
    }

    void endInCell(Token& token, Name name) {
        switch (name) {
        case Name::td:
        case Name::th:
            if (!hasInScope(name, tableScope))
                return;
            popThrough(topmost(name));
            return clearToLastMarker();
        case Name::body:
        case Name::caption:
        case Name::col:
        case Name::colgroup:
        case Name::html:
            return;
        case Name::table:
        case Name::tbody:
        case Name::tfoot:
        case Name::thead:
        case Name::tr:
            if (!hasInScope(name, tableScope))
                return;
            closeCell();
            return end(token);
        default:
            return endInBody(token, name);
        }
    }

    void endInCaption(Token& token, Name name) {
        switch (name) {
        case Name::caption:
            if (hasInScope(Name::caption, tableScope))
                closeCaption();
            return;
        case Name::table:
            if (!hasInScope(Name::caption, tableScope))
                return;
            closeCaption();
            return end(token);
        case Name::body:
        case Name::col:
        case Name::colgroup:
        case Name::html:
        case Name::tbody:
        case Name::td:
        case Name::tfoot:
        case Name::th:
        case Name::thead:
        case Name::tr:
            return;
        default:
            return endInBody(token, name);
        }
    }

    void endInColumnGroup(Token& token, Name name) {
        if (name == Name::colgroup) {
            if (currentIs(Name::colgroup))
                pop();
            return;
        }
        if (name == Name::col || !currentIs(Name::colgroup))
            return;
        pop();
        end(token);
    }

    void endInSelect(Token& token, Name name) {
        switch (name) {
        case Name::optgroup:
            if (currentIs(Name::option) && stack_.size() >= 2) {
                const Entry& below = stack_[stack_.size() - 2];
                if (below.ns == Ns::html && below.name == Name::optgroup)
                    pop();
            }
            if (currentIs(Name::optgroup))
                pop();
            return;
        case Name::option:
            if (currentIs(Name::option))
                pop();
            return;
        case Name::select:
            return closeSelect();
        case Name::caption:
        case Name::table:
        case Name::tbody:
        case Name::tfoot:
        case Name::thead:
        case Name::tr:
        case Name::td:
        case Name::th:
            if (mode() != Mode::selectInTable || !hasInScope(name, tableScope))
                return;
            closeSelect();
            return end(token);
        default:
            return;
        }
    }

    HtmlTokenizer tokenizer_;
    std::string out_;
    bool lastText_ = false;
    std::size_t nodes_ = 3; // the html, head and body elements the parser supplies
    std::size_t budget_;
    std::size_t reopenedBytes_ = 0;

    std::vector<Entry> stack_;
    std::array<int, chainCount> last_{};
    std::vector<int> lastHtml_;
    std::vector<int> lastForeign_;
    std::vector<int> uses_ = std::vector<int>(256, 0);
    std::unordered_map<std::string, int> otherIds_;
    std::vector<int> freeIds_;
    std::vector<Listed> list_;
    std::vector<Unwritten> unwritten_;
    std::unordered_map<std::size_t, int> lastUnwritten_; // by the hash of the name

    Raw rawElement_ = Raw::none;
    bool rawPushed_ = false;
    int skippedTemplates_ = 0;
    bool dropsNewline_ = false;
    bool noQuirks_ = false;
    bool sawContent_ = false;
    bool sawDoctype_ = false;
    bool sawHtml_ = false;
    bool sawHead_ = false;
    bool sawHeadEnd_ = false;
    bool sawBody_ = false;
    int droppedLinks_ = 0;                  // links left out inside links, whose end tags go too
    std::array<int, 256> droppedForeign_{}; // by name: SVG and MathML elements left out
    bool formPointer_ = false;
    int formIndex_ = -1; // the form the pointer holds, while it is open
};

} // namespace

std::size_t nodeBudget(std::size_t bytes) {
    return 1024 + bytes / 34 * 10;
}

BoundedHtml boundedHtml(std::string_view html) {
    return Rewriter(html).run();
}

bool isAlias(std::string_view writtenName) {
    return writtenName.size() > 1 && writtenName.back() == '_' && writtenName[0] >= 'A' &&
           writtenName[0] <= 'Z';
}

std::string unaliased(std::string_view writtenName) {
    return ascii::lowercased(writtenName.substr(0, writtenName.size() - 1));
}

} // namespace corvane::html
