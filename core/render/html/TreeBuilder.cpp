/*
 * Pulls tokens one at a time until the end token, turns each into an `Input`, and sends it either
 * to the handler of the current insertion mode or to the rules for foreign content. The stack of
 * open elements, the formatting list, the unmade elements and `mode_` are shared by all these
 * steps, and what one token does to them decides how the next is read. Start tags meet the node
 * budget first, and a full tree sends them down a path of their own. The algorithms that rearrange
 * the tree must change the nodes, the stack and the formatting list together, since later steps
 * look up the same node in each.
 */
#include "core/render/html/TreeBuilder.h"

#include "core/platform/AsciiText.h"
#include "core/render/html/CharacterReferences.h"

namespace corvane::html {
namespace {

using kinds::Name;

// The five characters HTML counts as white space. Vertical tab and no-break space are not among
// them, so `std::isspace` would not be a substitute.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A start tag makes at most this many elements: the table parts the rules supply (tbody, tr)
// and the formatting elements opened again, beside its own. Past the room for them the tree is
// full, before the tag has closed anything.
constexpr std::size_t elementsPerStartTag = 4 + FormattingElements::maximumAfterMarker;

} // namespace

// Divides before multiplying, so the budget grows by 10 for each whole 34 bytes and cannot
// overflow: 100 bytes give 1024 + 2 * 10 = 1044, and empty input still gets 1024.
std::size_t nodeBudget(std::size_t bytes) {
    return 1024 + bytes / 34 * 10;
}

// The document and the limits are held by reference, so both must outlive the builder.
TreeBuilder::TreeBuilder(Document& document, std::string_view html, const ParseLimits& limits)
    : document_(document), tokenizer_(html), limits_(limits), budget_(nodeBudget(html.size())),
      allocationLeft_(limits.allocationBudget) {}

void TreeBuilder::build() {
    while (true) {
        // Set again before each token, because the token just handled may have opened or closed an
        // SVG or MathML element, and the tokenizer must know this before it meets `<![CDATA[`.
        tokenizer_.setCdataAllowed(!open_.empty() && adjustedCurrentKind().ns != Namespace::html);
        Token& token = tokenizer_.next();
        handle(token);
        // The end token has gone through `handle` by now, so the modes have seen the end of the
        // file before the loop stops.
        if (token.kind == Token::Kind::end)
            return;
    }
}

// ---- Tokens.

void TreeBuilder::handle(Token& token) {
    // The flag holds for one token. It is cleared before the token is handled, so that a tag
    // coming next cancels it, while a textarea start tag handled below can set it anew for its own
    // text.
    const bool skipLineFeed = skipNextLineFeed_;
    skipNextLineFeed_ = false;
    Input input;
    switch (token.kind) {
    case Token::Kind::text:
    case Token::Kind::cdata:
        // One buffer serves all text tokens. `input.characters` is a view into it, so it is good
        // only until the next text token is handled.
        characters_.clear();
        appendCharacters(characters_, token.text,
                         token.kind == Token::Kind::cdata ? TextSource::cdata : token.source);
        input.kind = Input::Kind::characters;
        input.characters = characters_;
        // After pre, listing and textarea start tags.
        if (skipLineFeed && input.characters.starts_with('\n'))
            input.characters.remove_prefix(1);
        // A lone line feed after a pre start tag ends here, so no mode is given empty characters.
        if (input.characters.empty())
            return;
        return process(input);
    case Token::Kind::comment:
        return; // Comments: left out.
    case Token::Kind::doctype:
        // A doctype counts only before anything else has moved the mode on; a later one is
        // dropped.
        if (mode_ == Mode::initial)
            insertDoctype(token);
        return;
    case Token::Kind::startTag:
    case Token::Kind::endTag:
        input.kind = token.kind == Token::Kind::startTag ? Input::Kind::startTag : Input::Kind::endTag;
        input.tag = &token;
        input.name = kinds::nameOf(token.name);
        return process(input);
    case Token::Kind::end:
        input.kind = Input::Kind::endOfFile;
        return process(input);
    }
}

void TreeBuilder::insertDoctype(const Token& token) {
    const Doctype doctype = readDoctype(token.text, token.unclosed);
    documentMode_ = documentModeOf(doctype);
    Node& node = makeNode(NodeType::doctype);
    node.value_ = doctype.name;
    // Goes straight under the root, at its end, as the stack plays no part in placing a doctype.
    insertAt({&document_.root(), nullptr}, node);
    switchTo(Mode::beforeHtml);
}

// The tree construction dispatcher, after the node budget's check.
void TreeBuilder::process(Input& input) {
    // Only start tags are held back. End tags, text and the end of the file take the usual path
    // even in a full tree.
    if (input.isStart()) {
        // Once set, `full_` stays set here, even if elements close and the reserve shrinks. With 5
        // elements open the reserve is textReserve(8) = 2 * 8 + 2 = 18 nodes, on top of
        // `elementsPerStartTag`.
        if (!full_ && nodes_ + elementsPerStartTag + textReserve(open_.size() + 3) > budget_)
            full_ = true;
        if (full_) {
            // This tag bypasses the mode's own handler, so the table text gathered so far is
            // flushed here, before the tag can change how what follows is read.
            if (mode_ == Mode::inTableText)
                flushTableText();
            return startTagInFullTree(input);
        }
    }
    if (byInsertionMode(input))
        processByMode(input);
    else
        processInForeignContent(input);
}

// Unmade elements stand above all the open ones, so the topmost of them wins. With both stacks
// empty the default applies, which is an HTML element of no known name.
TreeBuilder::CurrentKind TreeBuilder::adjustedCurrentKind() const {
    if (!unmade_.empty()) {
        const UnmadeElements::Element& top = unmade_.top();
        return {top.ns, top.name, top.mathmlTextIntegration, top.htmlIntegration};
    }
    if (open_.empty())
        return {};
    const OpenElements::Element& top = open_.current();
    return {top.ns, top.name, top.mathmlTextIntegration, top.htmlIntegration};
}

// True for the insertion mode's rules, false for those of foreign content. In
// `<svg><desc><p></desc>`, desc is an integration point, so the p start tag goes by the mode; an
// end tag met while desc is current goes to the foreign rules, as the last line lets through only
// start tags and characters.
bool TreeBuilder::byInsertionMode(const Input& input) const {
    if (input.isEndOfFile() || (open_.empty() && unmade_.empty()))
        return true;
    const CurrentKind current = adjustedCurrentKind();
    if (current.ns == Namespace::html)
        return true;
    const bool startOrCharacters = input.isStart() || input.isCharacters();
    if (current.mathmlTextIntegration && startOrCharacters && !input.isStart(Name::mglyph) &&
        !input.isStart(Name::malignmark))
        return true;
    // An svg start tag in annotation-xml goes by the mode whatever the element's encoding says,
    // which is why this does not ask for `htmlIntegration`.
    if (current.ns == Namespace::mathml && current.name == Name::annotationXml && input.isStart(Name::svg))
        return true;
    return current.htmlIntegration && startOrCharacters;
}

void TreeBuilder::processByMode(Input& input) {
    switch (mode_) {
    case Mode::initial:
        return initial(input);
    case Mode::beforeHtml:
        return beforeHtml(input);
    case Mode::beforeHead:
        return beforeHead(input);
    case Mode::inHead:
        return inHead(input);
    case Mode::inHeadNoscript:
        return inHeadNoscript(input);
    case Mode::afterHead:
        return afterHead(input);
    case Mode::inBody:
        return inBody(input);
    case Mode::text:
        return text(input);
    case Mode::inTable:
        return inTable(input);
    case Mode::inTableText:
        return inTableText(input);
    case Mode::inCaption:
        return inCaption(input);
    case Mode::inColumnGroup:
        return inColumnGroup(input);
    case Mode::inTableBody:
        return inTableBody(input);
    case Mode::inRow:
        return inRow(input);
    case Mode::inCell:
        return inCell(input);
    case Mode::inSelect:
        return inSelect(input);
    case Mode::inSelectInTable:
        return inSelectInTable(input);
    case Mode::inTemplate:
        return inTemplate(input);
    case Mode::afterBody:
        return afterBody(input);
    case Mode::afterAfterBody:
        return afterAfterBody(input);
    }
}

// Nodes: a start tag once the tree is full makes nothing and closes nothing. It still decides how
// what follows is read: the content of an element read as raw text stays raw text, and an SVG or
// MathML element keeps what follows in its namespace until its end tag.
void TreeBuilder::startTagInFullTree(Input& input) {
    if (!byInsertionMode(input))
        return processInForeignContent(input); // which makes nothing either
    using Content = HtmlTokenizer::Content;
    // script and textarea are dealt with before this is used, since they change how the text is
    // read inside a select too.
    const bool inSelectModes = mode_ == Mode::inSelect || mode_ == Mode::inSelectInTable;
    switch (input.name) {
    case Name::svg:
    case Name::math:
        // A self-closing tag has no content and no end tag to come, so there is nothing to keep
        // track of.
        if (!input.tag->selfClosing)
            pushUnmade(input, input.name == Name::svg ? Namespace::svg : Namespace::mathml);
        return;
    case Name::script:
        return parseRawText(input, Content::scriptData, RawText::hidden);
    case Name::textarea:
        return parseRawText(input, Content::rcdata, RawText::kept);
    default:
        break;
    }
    if (inSelectModes)
        return; // which ignores the rest
    switch (input.name) {
    case Name::style:
    case Name::iframe:
    case Name::noembed:
    case Name::noframes:
        return parseRawText(input, Content::rawText, RawText::hidden);
    case Name::title:
        return parseRawText(input, Content::rcdata, RawText::kept);
    case Name::xmp:
        return parseRawText(input, Content::rawText, RawText::kept);
    case Name::plaintext:
        // No change of mode is needed: everything up to the end of the input is now text, and it
        // goes to the current mode as ordinary characters.
        tokenizer_.setContent(Content::plainText, input.tagName());
        return;
    default:
        return;
    }
}

// ---- Steps the modes share.

void TreeBuilder::reprocessIn(Mode mode, Input& input) {
    // Goes back through `process` and not straight to the mode's handler, because the stack may
    // have changed: the budget check and the choice between mode and foreign rules are both made
    // again.
    switchTo(mode);
    process(input);
}

// For "\n  Hi" this returns "\n  " and leaves "Hi". The result is a view into the same buffer as
// the input, so it must be used before the next text token.
std::string_view TreeBuilder::takeLeadingSpace(Input& input) {
    std::size_t length = 0;
    while (length < input.characters.size() && isSpace(input.characters[length]))
        ++length;
    const std::string_view space = input.characters.substr(0, length);
    input.characters.remove_prefix(length);
    return space;
}

// With p as `except` and li above p on the stack, li is popped and the loop stops at p. The
// default, `other`, spares none of the elements in the group.
void TreeBuilder::generateImpliedEndTags(Name except) {
    while (!open_.empty() && open_.current().isIn(kinds::impliedEnd) && !open_.current().is(except))
        pop();
}

void TreeBuilder::generateAllImpliedEndTagsThoroughly() {
    while (!open_.empty() && open_.current().isIn(kinds::impliedEndThoroughly))
        pop();
}

// Elements still above the p after the implied end tags are popped along with it. With no p open
// the second step does nothing, so callers check the scope first.
void TreeBuilder::closeParagraph() {
    generateImpliedEndTags(Name::p);
    popUntilPopped(Name::p);
}

void TreeBuilder::closeParagraphInButtonScope() {
    if (open_.hasInScope(Name::p, Scope::button))
        closeParagraph();
}

// The bottom element is kept even when no name matches. With html, body, table, tbody, tr open and
// `{table}` given, tr and tbody go and table becomes current.
void TreeBuilder::clearStackBackTo(std::initializer_list<Name> names) {
    while (open_.size() > 1) {
        const OpenElements::Element& current = open_.current();
        bool stop = false;
        for (const Name name : names)
            stop = stop || current.is(name);
        if (stop)
            return;
        pop();
    }
}

// One element decides the mode, so this must run after the stack has its final shape.
void TreeBuilder::resetInsertionMode() {
    const int at = open_.topmostModeElement();
    if (at < 0)
        return switchTo(Mode::inBody);
    const OpenElements::Element& node = open_[static_cast<std::size_t>(at)];
    switch (node.name) {
    case Name::select: {
        // In a table unless a template stands between.
        const int table = open_.topmost(Name::table);
        // `topmost` gives a negative index when there is none. A table at 2 with no template
        // selects the table variant; a table at 2 with a template at 4 does not, and neither does
        // having no table at all.
        return switchTo(table > open_.topmost(Name::template_) ? Mode::inSelectInTable : Mode::inSelect);
    }
    case Name::td:
    case Name::th:
        return switchTo(Mode::inCell);
    case Name::tr:
        return switchTo(Mode::inRow);
    case Name::tbody:
    case Name::thead:
    case Name::tfoot:
        return switchTo(Mode::inTableBody);
    case Name::caption:
        return switchTo(Mode::inCaption);
    case Name::colgroup:
        return switchTo(Mode::inColumnGroup);
    case Name::table:
        return switchTo(Mode::inTable);
    case Name::template_:
        return switchTo(templateModes_.empty() ? Mode::inBody : templateModes_.back());
    case Name::head:
        return switchTo(at == 0 ? Mode::inBody : Mode::inHead);
    case Name::html:
        return switchTo(headElement_ ? Mode::afterHead : Mode::beforeHead);
    default:
        return switchTo(Mode::inBody);
    }
}

// Walks back to the first of the trailing entries that are neither open nor markers, then forward,
// opening each again. With b open, and i and u closed, `at` goes from 2 back to 1, and i is copied
// before u, which keeps their nesting.
void TreeBuilder::reconstructFormatting() {
    if (formatting_.empty())
        return;
    const auto isOpenOrMarker = [&](std::size_t at) {
        const FormattingElements::Entry& entry = formatting_[at];
        return entry.isMarker() || entry.element->open_;
    };
    std::size_t at = formatting_.size() - 1;
    if (isOpenOrMarker(at))
        return;
    while (at > 0 && !isOpenOrMarker(at - 1))
        --at;
    for (; at < formatting_.size(); ++at) {
        const Node& original = *formatting_[at].element;
        // Worked out afresh for each entry, since the copy just pushed is now the current element
        // and the next copy belongs inside it.
        const Place place = appropriatePlace();
        if (!roomInDepth(place) || !roomForCopies({&original}))
            return; // Depth, Nodes, Copies: the rest stay left open
        Node* copy = copyOfFormattingElement(original);
        insertAt(place, *copy);
        open_.push(*copy);
        // The entry must name the open copy. Left on the closed original, it would be opened again
        // at the next text.
        formatting_.replace(at, *copy);
    }
}

// The adoption agency algorithm, for an end tag of a formatting element or a start tag of a or
// nobr that meets an open one. False when the token is to be handled as any other end tag.
bool TreeBuilder::adoptionAgency(const Input& input) {
    const Name subject = input.name;
    if (open_.current().is(subject) && formatting_.indexOf(open_.currentNode()) < 0) {
        pop();
        return true;
    }
    // For `<b>1<p>2</b>` the first round moves p out beside b and wraps 2 in a new b inside p; the
    // second finds that new b with no block above it, pops it and ends. The result is
    // `<b>1</b><p><b>2</b></p>`.
    for (int outer = 0; outer < 8; ++outer) {
        const int listed = formatting_.lastNamed(subject);
        if (listed < 0)
            return false;
        Node& element = *formatting_[static_cast<std::size_t>(listed)].element;
        // Listed but already closed: there is nothing to rearrange, so only the stale entry goes.
        if (!element.open_) {
            formatting_.remove(static_cast<std::size_t>(listed));
            return true;
        }
        const int elementAt = open_.indexOf(element);
        // Open but out of scope: the tag is used up with no effect, and the entry stays in the
        // list.
        if (!open_.inScope(elementAt, Scope::plain))
            return true;
        int furthestBlockAt = -1;
        // Searches upward from the formatting element, so the block found is the special element
        // nearest to it: with b, p, div open, that is p.
        for (std::size_t i = static_cast<std::size_t>(elementAt) + 1; i < open_.size(); ++i) {
            if (open_[i].isSpecial()) {
                furthestBlockAt = static_cast<int>(i);
                break;
            }
        }
        // With `<b><i>x</b>` both i and b are popped, but only b leaves the list, so
        // `reconstructFormatting` can open i again for the text that follows.
        if (furthestBlockAt < 0) {
            popThrough(static_cast<std::size_t>(elementAt));
            formatting_.remove(static_cast<std::size_t>(listed));
            return true;
        }
        // Depth, Nodes, Copies: this round's copies are the formatting element and the listed
        // elements among the three above the furthest block.
        std::vector<const Node*> originals{&element};
        for (int i = furthestBlockAt - 1; i > elementAt && i >= furthestBlockAt - 3; --i)
            if (formatting_.indexOf(*open_[static_cast<std::size_t>(i)].node) >= 0)
                originals.push_back(open_[static_cast<std::size_t>(i)].node);
        const int commonAncestorAt = elementAt - 1;
        Node& furthestBlock = *open_[static_cast<std::size_t>(furthestBlockAt)].node;
        // Depth: the block goes below the common ancestor and the copies, its content one deeper
        // in the copy of the formatting element. Where that would take the content deeper (the
        // block was moved in front of a table, say) or past the bound, the round is not made.
        const std::size_t blockDepth =
            OpenElements::depthInTree(*appropriatePlace(commonAncestorAt).parent) + originals.size();
        // Tested before this round has touched the tree, the stack or the list, so a refusal
        // leaves them whole. Rounds already made stand. With the parent at depth 2 and two
        // originals, `blockDepth` is 4.
        if (blockDepth > furthestBlock.depth_ || blockDepth + 1 > maximumDepth || !roomForCopies(originals))
            return false;

        // Where the copy of the formatting element goes in the list, once the element is out.
        std::size_t bookmark = static_cast<std::size_t>(listed);
        // The top of the chain built so far: the block at first, then each copy that has been
        // wrapped around it.
        Node* lastNode = &furthestBlock;
        int nodeAt = furthestBlockAt;
        for (int inner = 1;; ++inner) {
            --nodeAt;
            Node& node = *open_[static_cast<std::size_t>(nodeAt)].node;
            if (&node == &element)
                break;
            int nodeListed = formatting_.indexOf(node);
            // From the fourth element on, a listed one loses its entry and is then treated as
            // unlisted. This keeps the copies to the three elements counted in `originals`.
            if (inner > 3 && nodeListed >= 0) {
                formatting_.remove(static_cast<std::size_t>(nodeListed));
                if (static_cast<std::size_t>(nodeListed) < bookmark)
                    --bookmark;
                nodeListed = -1;
            }
            if (nodeListed < 0) {
                // Removing here shifts only the entries above `nodeAt`, so the next decrement
                // still lands on the right neighbour. The node leaves the stack but stays in the
                // tree.
                open_.remove(static_cast<std::size_t>(nodeAt));
                continue;
            }
            Node* copy = copyOfFormattingElement(node);
            formatting_.replace(static_cast<std::size_t>(nodeListed), *copy);
            open_.replace(static_cast<std::size_t>(nodeAt), *copy);
            // Only the first copy sets the bookmark, just after its own entry, so that the
            // formatting element's copy is listed as the inner of the two.
            if (lastNode == &furthestBlock)
                bookmark = static_cast<std::size_t>(nodeListed) + 1;
            Document::insertBefore(*copy, *lastNode, nullptr);
            lastNode = copy;
        }
        insertAt(appropriatePlace(commonAncestorAt), *lastNode);
        Node* copy = copyOfFormattingElement(element);
        // Inserting a child in the copy takes it out of the block, which is what ends this loop.
        // The copy joins the block only afterwards, or it would be among the children moved.
        while (Node* child = furthestBlock.firstChild())
            Document::insertBefore(*copy, *child, nullptr);
        Document::insertBefore(furthestBlock, *copy, nullptr);

        // Looked up again, because the inner loop may have removed entries before it. Taking the
        // element out then shifts later positions: with the element at 0, a bookmark of 2 becomes
        // 1.
        const auto elementListed = static_cast<std::size_t>(formatting_.indexOf(element));
        formatting_.remove(elementListed);
        if (elementListed < bookmark)
            --bookmark;
        formatting_.insert(bookmark, *copy, subject);
        open_.remove(static_cast<std::size_t>(open_.indexOf(element)));
        // Right above the block, matching the tree, where the copy is now the block's child. The
        // block's index is looked up again since the inner loop may have removed entries below it.
        open_.insert(static_cast<std::size_t>(open_.indexOf(furthestBlock)) + 1, *copy);
        // The moved elements have new depths, and the next round and later depth checks read the
        // stored ones.
        open_.refreshDepths(static_cast<std::size_t>(commonAncestorAt) + 1);
    }
    return true;
}

void TreeBuilder::anyOtherEndTagInBody(const Input& input) {
    // Names the rules do not know all share `other`, so those are matched by their text instead.
    const int same =
        input.name != Name::other ? open_.topmost(input.name) : open_.topmostHtmlNamed(input.tagName());
    // A special element between it and the current node keeps it open.
    if (same < 0 || same < open_.topmostSpecial())
        return;
    // Stops at the element being closed at the latest, so the index found above still holds for
    // the next step.
    generateImpliedEndTags(input.name);
    popThrough(static_cast<std::size_t>(same));
}

// Values the element already has win, and a name repeated within the tag is added once. Each
// attribute counts as one node against the budget, and the first that does not fit ends the loop.
void TreeBuilder::addMissingAttributes(Node& element, Input& input) {
    for (const TokenAttribute& attribute : input.tag->attributes) {
        if (element.hasAttribute(attribute.name))
            continue;
        if (full_ || nodes_ + 1 + textReserve(open_.size()) > budget_)
            return;
        std::string value;
        appendCharacters(value, attribute.value, TextSource::attributeValue);
        ++nodes_;
        addAttribute(element, attribute.name, std::move(value));
    }
}

// The generic raw text and RCDATA element parsing algorithms.
void TreeBuilder::parseRawText(Input& input, HtmlTokenizer::Content content, RawText use) {
    // A copy, not a reference: the token is renamed just below for xmp, and the tokenizer must
    // still wait for `</xmp>`, not `</pre>`.
    const std::string endName = input.tagName();
    // xmp and plaintext: built as pre.
    if (input.name == Name::xmp)
        input.tag->name = "pre";
    // The tokenizer and the mode are switched even when no element was made, so that the content
    // is still read as raw text and not as tags.
    rawElementMade_ = insertHtmlElement(input) != nullptr;
    rawText_ = use;
    tokenizer_.setContent(content, endName);
    if (input.name == Name::textarea && rawElementMade_)
        skipNextLineFeed_ = true;
    // Saved before the switch, since it records the mode the element was met in.
    originalMode_ = mode_;
    switchTo(Mode::text);
}

void TreeBuilder::endTagTemplate() {
    if (!templateOpen())
        return;
    generateAllImpliedEndTagsThoroughly();
    popUntilPopped(Name::template_);
    formatting_.clearToLastMarker();
    if (!templateModes_.empty())
        templateModes_.pop_back();
    // Comes last because it reads both the stack and the top of `templateModes_`: run any earlier,
    // it could pick the mode of the template being closed.
    resetInsertionMode();
}

// ---- The open elements.

void TreeBuilder::pop() {
    // Unmade elements belong inside the current open one, so they go when it does. Popping through
    // `open_` directly would leave them deciding how the following tokens are read.
    unmade_.clear();
    open_.pop();
}

void TreeBuilder::popThrough(std::size_t index) {
    unmade_.clear();
    open_.popThrough(index);
}

// Pops everything above the element too, and does nothing when no such element is open.
void TreeBuilder::popUntilPopped(Name html) {
    if (const int at = open_.topmost(html); at >= 0)
        popThrough(static_cast<std::size_t>(at));
}

void TreeBuilder::removeFromStack(const Node& node) {
    const int at = open_.indexOf(node);
    if (at < 0)
        return;
    // The current element goes through `pop`, which also drops the unmade elements inside it. One
    // lower down leaves alone, and what stands above it stays open.
    if (static_cast<std::size_t>(at) + 1 == open_.size())
        pop();
    else
        open_.remove(static_cast<std::size_t>(at));
}

// Records just what the dispatcher asks of a current element: its namespace, its name and whether
// HTML rules apply inside it.
void TreeBuilder::pushUnmade(const Input& input, Namespace ns) {
    UnmadeElements::Element element;
    element.lowerCaseName = input.tagName();
    element.name = input.name;
    element.ns = ns;
    const Name name = input.name;
    if (ns == Namespace::mathml) {
        element.mathmlTextIntegration = name == Name::mi || name == Name::mo || name == Name::mn ||
                                        name == Name::ms || name == Name::mtext;
        if (name == Name::annotationXml) {
            for (const TokenAttribute& attribute : input.tag->attributes) {
                if (attribute.name != "encoding")
                    continue;
                std::string encoding;
                // Decoded before comparing, so an encoding written with character references, such
                // as `text&#47;html`, still matches.
                appendCharacters(encoding, attribute.value, TextSource::attributeValue);
                element.htmlIntegration = ascii::equalsIgnoringCase(encoding, "text/html") ||
                                          ascii::equalsIgnoringCase(encoding, "application/xhtml+xml");
            }
        }
    } else {
        element.htmlIntegration = name == Name::foreignObject || name == Name::desc || name == Name::title;
    }
    unmade_.push(std::move(element));
}

} // namespace corvane::html
