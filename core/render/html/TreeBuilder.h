#pragma once

// Builds a message's document from its HTML by the HTML standard's tree-construction rules, over
// HtmlTokenizer's tokens, in time and memory linear in the input whatever its markup.
//
// The parts are the standard's: the stack of open elements (OpenElements), the list of active
// formatting elements (FormattingElements), one member function per insertion mode (in files by
// the group of modes: before the body, in body, in tables, in selects, in templates, after the
// body, and the rules for SVG and MathML content), and the sets of names the rules share
// (ElementKinds). The rules' shared algorithms (the appropriate place for inserting, the adoption
// agency, reconstructing formatting, resetting the insertion mode) are in TreeBuilder.cpp.
//
// Where it departs from the standard, and why; the code names each departure where it applies.
//
// - Depth: no element stands deeper in the tree than `maximumDepth`, as deep as a browser nests
//   them, and no more are open at once. A deeper start tag is ignored and its content kept in the
//   element it would have nested in; an SVG or MathML element so ignored still decides how what
//   follows is read, until its end tag. The adoption agency makes no round that would take a
//   block's content deeper or past the bound (its end tag then goes as any other). Past the bound,
//   the rules' searches of the open elements would make the time quadratic.
// - Nodes: the tree holds at most `nodeBudget(bytes)` elements, text nodes and attributes, as dense
//   as tables that leave out their end tags. Once the next element would not fit, with room kept
//   for the text still to come, the tree is full: every later start tag is ignored, with whatever
//   it would have closed, so its text stays where it was being written (the rest of a sheet stays
//   in its last cell, not in front of the table). Attributes go first. Text is never dropped.
// - Attributes: an element keeps its first `HtmlTokenizer::maximumAttributes` attributes.
// - Copies: the copies of formatting elements (those opened again, and the adoption agency's)
//   take no more bytes of names and attributes than the input has had so far, and a little more;
//   past that none is opened again, and the adoption agency, like a full tree, lets its end tag go
//   as any other.
// - The list of active formatting elements holds at most `FormattingElements::maximumAfterMarker`
//   elements after its last marker: old clients leave a font open in every paragraph, and opening
//   them all again in each paragraph is quadratic.
// - White space alone does not open left-open formatting elements again: between such clients'
//   paragraphs it would nest each paragraph one level deeper (8,000 levels at 3 MB), for nothing a
//   reader sees.
// - Comments are left out: no reader sees them, and a page must not carry them.
// - Framesets and frames are ignored: a message is read as a body, whose text the frameset would
//   hide (so the frameset insertion modes are not built).
// - xmp and plaintext elements are built as pre elements with their text, which shows as it
//   stands: written out, their raw text would read back as markup.
// - Selects are read by the rules browsers followed before customizable selects (the "in select"
//   insertion modes), as gumbo, which reads the page back, still does.
// - Scripting is off, as for a document that runs no script (noscript's content is markup).

#include "core/render/html/Doctype.h"
#include "core/render/html/FormattingElements.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/html/HtmlTokenizer.h"
#include "core/render/html/OpenElements.h"
#include "core/render/html/UnmadeElements.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::html {

// As deep as a browser's parser nests elements.
inline constexpr std::size_t maximumDepth = 512;

// The elements, text nodes and attributes a document of `bytes` may hold: one per 3.4 bytes, as
// dense as tables that leave out their optional end tags.
std::size_t nodeBudget(std::size_t bytes);

class TreeBuilder {
public:
    TreeBuilder(Document& document, std::string_view html, const ParseLimits& limits);

    void build();

private:
    enum class Mode {
        initial,
        beforeHtml,
        beforeHead,
        inHead,
        inHeadNoscript,
        afterHead,
        inBody,
        text,
        inTable,
        inTableText,
        inCaption,
        inColumnGroup,
        inTableBody,
        inRow,
        inCell,
        inSelect,
        inSelectInTable,
        inTemplate,
        afterBody,
        afterAfterBody,
    };

    // A token as the modes see it: characters decoded, tags with the name the rules know them by.
    struct Input {
        enum class Kind : std::uint8_t { characters, startTag, endTag, endOfFile };

        Kind kind = Kind::endOfFile;
        std::string_view characters;
        Token* tag = nullptr;
        kinds::Name name = kinds::Name::other;

        bool isCharacters() const { return kind == Kind::characters; }
        bool isStart() const { return kind == Kind::startTag; }
        bool isEnd() const { return kind == Kind::endTag; }
        bool isEndOfFile() const { return kind == Kind::endOfFile; }
        bool isStart(kinds::Name tagName) const { return isStart() && name == tagName; }
        bool isEnd(kinds::Name tagName) const { return isEnd() && name == tagName; }
        bool isStartIn(kinds::Group group) const { return isStart() && kinds::isIn(name, group); }
        bool isEndIn(kinds::Group group) const { return isEnd() && kinds::isIn(name, group); }
        bool isStartOneOf(std::initializer_list<kinds::Name> names) const {
            return isStart() && isOneOf(names);
        }
        bool isEndOneOf(std::initializer_list<kinds::Name> names) const { return isEnd() && isOneOf(names); }
        bool isOneOf(std::initializer_list<kinds::Name> names) const {
            for (const kinds::Name one : names)
                if (name == one)
                    return true;
            return false;
        }
        const std::string& tagName() const { return tag->name; }
    };

    // Where a node goes: inside `parent`, before `before` (at the end when null).
    struct Place {
        Node* parent = nullptr;
        Node* before = nullptr;
    };

    // What the adjusted current node is, for the dispatcher and the rules for foreign content.
    struct CurrentKind {
        Namespace ns = Namespace::html;
        kinds::Name name = kinds::Name::other;
        bool mathmlTextIntegration = false;
        bool htmlIntegration = false;
    };

    // How the text of an element read as raw text goes into the tree.
    enum class RawText { kept, hidden };

    // ---- Tokens (TreeBuilder.cpp).
    void handle(Token& token);
    void process(Input& input);
    bool byInsertionMode(const Input& input) const;
    CurrentKind adjustedCurrentKind() const;
    void processByMode(Input& input);
    void processInForeignContent(Input& input);
    void startTagInFullTree(Input& input);
    void insertDoctype(const Token& token);

    // ---- Insertion modes, by group (Modes*.cpp).
    void initial(Input& input);
    void beforeHtml(Input& input);
    void beforeHead(Input& input);
    void inHead(Input& input);
    void inHeadNoscript(Input& input);
    void afterHead(Input& input);
    void inBody(Input& input);
    void startTagInBody(Input& input);
    void endTagInBody(Input& input);
    void text(Input& input);
    void inTable(Input& input);
    void inTableText(Input& input);
    void inCaption(Input& input);
    void inColumnGroup(Input& input);
    void inTableBody(Input& input);
    void inRow(Input& input);
    void inCell(Input& input);
    void inSelect(Input& input);
    void inSelectInTable(Input& input);
    void inTemplate(Input& input);
    void afterBody(Input& input);
    void afterAfterBody(Input& input);

    // ---- Steps the modes share (TreeBuilder.cpp unless noted).
    void switchTo(Mode mode) { mode_ = mode; }
    void reprocessIn(Mode mode, Input& input);
    // Leading white space, taken off `input` (the characters left stay in it).
    std::string_view takeLeadingSpace(Input& input);
    bool templateOpen() const { return open_.topmost(kinds::Name::template_) >= 0; }
    void anythingElseInTable(Input& input);
    void endTagTemplate();
    void endOfFileInBody(Input& input);
    void closeParagraph();
    void closeParagraphInButtonScope();
    void closeCell();
    void closeCaption();
    void closeSelect();
    void generateImpliedEndTags(kinds::Name except = kinds::Name::other);
    void generateAllImpliedEndTagsThoroughly();
    void clearStackBackTo(std::initializer_list<kinds::Name> names);
    void resetInsertionMode();
    void reconstructFormatting();
    bool adoptionAgency(const Input& input);
    void anyOtherEndTagInBody(const Input& input);
    void addMissingAttributes(Node& element, Input& input);
    void parseRawText(Input& input, HtmlTokenizer::Content content, RawText use);
    void flushTableText();

    // ---- The open elements, and the SVG and MathML elements that could not be made above them
    // (see Depth and Nodes above).
    void pop();
    void popThrough(std::size_t index);
    void popUntilPopped(kinds::Name html);
    void removeFromStack(const Node& node);
    void pushUnmade(const Input& input, Namespace ns);

    // ---- Making and inserting nodes (TreeNodes.cpp).
    Place appropriatePlace(int overrideTarget = -1) const;
    void insertAt(const Place& place, Node& node);
    void insertCharacters(std::string_view characters);
    // Insert the element for a tag and push it on the stack; null when it cannot be made.
    Node* insertHtmlElement(Input& input);
    Node* insertHtmlElementNamed(std::string_view name);
    Node* insertForeignElement(Input& input, Namespace ns);
    Node* insertElement(std::string name, Namespace ns, const std::vector<TokenAttribute>* attributes);
    Node& insertStructureElement(std::string_view name, Input* input);
    // A copy of a formatting element for reconstructing or adopting; null when it cannot be made.
    Node* copyOfFormattingElement(const Node& original);
    // Nodes: once the tree is full, text can still make a node wherever it is written: at the end
    // of each open element, and in front of each open table. So much of the budget is kept for it.
    static std::size_t textReserve(std::size_t openElements) { return 2 * openElements + 2; }
    bool roomForElement(std::size_t& attributes, const Place& place);
    bool roomInDepth(const Place& place) const;
    bool roomForCopies(const std::vector<const Node*>& originals);
    Node& makeNode(NodeType type);
    void reserveAttributes(Node& element, std::size_t count);
    void addAttribute(Node& element, std::string name, std::string value);
    // Counts what the tree allocates against the parse's allocation budget.
    void spend(std::size_t bytes);

    Document& document_;
    HtmlTokenizer tokenizer_;
    const ParseLimits& limits_;
    std::size_t budget_;
    std::size_t allocationLeft_;
    std::size_t nodes_ = 3; // the html, head and body elements, made whatever the budget
    std::size_t copiedBytes_ = 0;
    bool full_ = false;

    Mode mode_ = Mode::initial;
    Mode originalMode_ = Mode::inBody;
    std::vector<Mode> templateModes_;
    OpenElements open_;
    FormattingElements formatting_;
    UnmadeElements unmade_;
    Node* headElement_ = nullptr;
    Node* formElement_ = nullptr;
    DocumentMode documentMode_ = DocumentMode::noQuirks;
    bool fosterParenting_ = false;
    bool skipNextLineFeed_ = false;
    // The raw text element being read: whether it was made, and where its text goes.
    bool rawElementMade_ = false;
    RawText rawText_ = RawText::kept;
    std::string pendingTableText_;
    bool pendingTableTextHasNonSpace_ = false;
    std::string characters_; // the decoded characters of the token at hand
};

} // namespace corvane::html
