// The in body insertion mode, and the text mode of the elements read as raw text.

#include "core/render/html/TreeBuilder.h"

namespace corvane::html {
namespace {

using kinds::Name;

// Empty text counts as white space too; inBody has returned before it could pass any.
bool isSpaceOnly(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
            return false;
    return true;
}

} // namespace

void TreeBuilder::inBody(Input& input) {
    switch (input.kind) {
    case Input::Kind::characters: {
        std::string_view characters = input.characters;
        // Declared outside the test because the view below may point into it until
        // insertCharacters returns.
        std::string withoutNul;
        if (characters.find('\0') != std::string_view::npos) {
            for (const char c : characters)
                if (c != '\0')
                    withoutNul += c;
            characters = withoutNul;
        }
        // Text of nothing but NUL ends here and inserts nothing.
        if (characters.empty())
            return;
        // White space alone opens no formatting element again.
        if (!isSpaceOnly(characters))
            reconstructFormatting();
        return insertCharacters(characters);
    }
    case Input::Kind::startTag:
        return startTagInBody(input);
    case Input::Kind::endTag:
        return endTagInBody(input);
    case Input::Kind::endOfFile:
        return endOfFileInBody(input);
    }
}

// Outside templates the end of the text leaves the open elements as they are. With template modes
// stacked, inTemplate closes one template, drops its mode and processes the end again, which comes
// back here until none is left.
void TreeBuilder::endOfFileInBody(Input& input) {
    if (!templateModes_.empty())
        inTemplate(input);
}

// The groups are tested before the switch, so a name in one of them does not reach its case below.
// Other modes call this directly for an html start tag, whose case merely adds attributes.
void TreeBuilder::startTagInBody(Input& input) {
    using Content = HtmlTokenizer::Content;
    const Name name = input.name;
    if (input.isStartIn(kinds::headContent))
        return inHead(input);
    if (input.isStartIn(kinds::blockStart)) {
        closeParagraphInButtonScope();
        insertHtmlElement(input);
        return;
    }
    if (input.isStartIn(kinds::heading)) {
        closeParagraphInButtonScope();
        // A heading closes another one just where that is the current element: h2 straight inside
        // h1 becomes its sibling, while h2 inside a b inside h1 stays nested.
        if (open_.current().isIn(kinds::heading))
            pop();
        insertHtmlElement(input);
        return;
    }
    // The names a and nobr wait for the switch, as an earlier one of theirs has to be closed
    // first.
    if (input.isStartIn(kinds::formatting) && name != Name::a && name != Name::nobr) {
        reconstructFormatting();
        // The list refers to the element itself, so one that could not be made is not listed.
        if (Node* element = insertHtmlElement(input))
            formatting_.push(*element, name);
        return;
    }
    switch (name) {
    case Name::html:
        if (!templateOpen())
            addMissingAttributes(*open_[0].node, input);
        return;
    case Name::body:
        // The size is tested first because the stack may hold nothing but html, and a body counts
        // just when it stands directly above it.
        if (open_.size() > 1 && open_[1].is(Name::body) && !templateOpen())
            addMissingAttributes(*open_[1].node, input);
        return;
    case Name::pre:
    case Name::listing:
        closeParagraphInButtonScope();
        // Set after a made element alone, so a line feed in other text is not lost.
        if (insertHtmlElement(input))
            skipNextLineFeed_ = true;
        return;
    case Name::form:
        // Outside templates one form is open at a time and a nested form tag is dropped. Forms
        // inside a template neither look at formElement_ nor set it.
        if (formElement_ && !templateOpen())
            return;
        closeParagraphInButtonScope();
        if (Node* form = insertHtmlElement(input); form && !templateOpen())
            formElement_ = form;
        return;
    case Name::li:
    case Name::dd:
    case Name::dt: {
        // The nearest open item of the kind closes, unless a block other than address, div and p
        // stands between.
        const int item = name == Name::li ? open_.topmost(Name::li)
                                          : std::max(open_.topmost(Name::dd), open_.topmost(Name::dt));
        if (item >= 0 && item >= open_.topmostItemBoundary()) {
            generateImpliedEndTags(open_[static_cast<std::size_t>(item)].name);
            popThrough(static_cast<std::size_t>(item));
        }
        closeParagraphInButtonScope();
        insertHtmlElement(input);
        return;
    }
    case Name::plaintext:
        // As pre, which the tokenizer fills with the rest of the text.
        closeParagraphInButtonScope();
        // The element takes its name from the tag, so this comes before the insertion. The content
        // is set even if no element was made, so what follows is still read as text.
        input.tag->name = "pre";
        insertHtmlElement(input);
        tokenizer_.setContent(Content::plainText, "plaintext");
        return;
    case Name::button:
        // Buttons do not nest: the open one closes first, with whatever is still open inside it.
        if (open_.hasInScope(Name::button, Scope::plain)) {
            generateImpliedEndTags();
            popUntilPopped(Name::button);
        }
        reconstructFormatting();
        insertHtmlElement(input);
        return;
    case Name::a:
        // An a does not nest either. The adoption agency may already have taken the old one from
        // the list and moved the entries, so it is looked up again by element and not by the index
        // found before. What the agency left on the list or the stack goes here, and
        // reconstructFormatting then does not bring it back.
        if (const int listed = formatting_.lastNamed(Name::a); listed >= 0) {
            Node& open = *formatting_[static_cast<std::size_t>(listed)].element;
            adoptionAgency(input);
            if (const int still = formatting_.indexOf(open); still >= 0)
                formatting_.remove(static_cast<std::size_t>(still));
            removeFromStack(open);
        }
        reconstructFormatting();
        if (Node* element = insertHtmlElement(input))
            formatting_.push(*element, name);
        return;
    case Name::nobr:
        // Comes before the scope test because it may open a listed nobr again, which the test must
        // see. The second call reopens the other formatting that the adoption agency closed.
        reconstructFormatting();
        if (open_.hasInScope(Name::nobr, Scope::plain)) {
            adoptionAgency(input);
            reconstructFormatting();
        }
        if (Node* element = insertHtmlElement(input))
            formatting_.push(*element, name);
        return;
    case Name::applet:
    case Name::marquee:
    case Name::object:
        reconstructFormatting();
        if (insertHtmlElement(input))
            formatting_.pushMarker();
        return;
    case Name::table:
        // In quirks mode the table stays inside an open p; in the other modes the p ends before
        // it.
        if (documentMode_ != DocumentMode::quirks)
            closeParagraphInButtonScope();
        if (insertHtmlElement(input))
            switchTo(Mode::inTable);
        return;
    case Name::area:
    case Name::br:
    case Name::embed:
    case Name::img:
    case Name::keygen:
    case Name::wbr:
    case Name::input:
        reconstructFormatting();
        // These have no content, so the element leaves the stack at once. Without a made element
        // there is nothing of its own to pop, and a pop would close the parent.
        if (insertHtmlElement(input))
            pop();
        return;
    case Name::param:
    case Name::source:
    case Name::track:
        if (insertHtmlElement(input))
            pop();
        return;
    case Name::hr:
        closeParagraphInButtonScope();
        if (insertHtmlElement(input))
            pop();
        return;
    case Name::image:
        // Both names change: the tag's names the element, the input's picks the case when process
        // reads it again as img.
        input.tag->name = "img";
        input.name = Name::img;
        return process(input);
    case Name::textarea:
        return parseRawText(input, Content::rcdata, RawText::kept);
    case Name::xmp:
        closeParagraphInButtonScope();
        reconstructFormatting();
        return parseRawText(input, Content::rawText, RawText::kept);
    case Name::iframe:
    case Name::noembed:
        // Unlike textarea and xmp, the text of these is dropped if the element cannot be made; see
        // text.
        return parseRawText(input, Content::rawText, RawText::hidden);
    case Name::select: {
        reconstructFormatting();
        // The table modes hand their input to in body without changing mode_, so it still tells
        // where the select stands. In a table, a table tag has to be able to end the select.
        const bool inTableModes = mode_ == Mode::inTable || mode_ == Mode::inCaption ||
                                  mode_ == Mode::inTableBody || mode_ == Mode::inRow || mode_ == Mode::inCell;
        if (insertHtmlElement(input))
            switchTo(inTableModes ? Mode::inSelectInTable : Mode::inSelect);
        return;
    }
    case Name::optgroup:
    case Name::option:
        if (open_.current().is(Name::option))
            pop();
        reconstructFormatting();
        insertHtmlElement(input);
        return;
    case Name::rb:
    case Name::rtc:
        if (open_.hasInScope(Name::ruby, Scope::plain))
            generateImpliedEndTags();
        insertHtmlElement(input);
        return;
    case Name::rp:
    case Name::rt:
        // An open rtc is spared, so that rt and rp can stand inside it; rb and rtc above close it.
        if (open_.hasInScope(Name::ruby, Scope::plain))
            generateImpliedEndTags(Name::rtc);
        insertHtmlElement(input);
        return;
    case Name::math:
    case Name::svg: {
        reconstructFormatting();
        const Namespace ns = name == Name::svg ? Namespace::svg : Namespace::mathml;
        // An element that cannot be made still takes its place on the stack unless it closes
        // itself, so its content and end tag are matched against it and not against the HTML
        // around it.
        if (!insertForeignElement(input, ns)) {
            if (!input.tag->selfClosing)
                pushUnmade(input, ns); // Depth, Nodes
        } else if (input.tag->selfClosing) {
            pop();
        }
        return;
    }
    // Table parts without a table leave no element, but their text stays: a td holding x in a div
    // gives x in the div.
    case Name::caption:
    case Name::col:
    case Name::colgroup:
    case Name::frame:
    case Name::frameset: // Framesets: ignored
    case Name::head:
    case Name::tbody:
    case Name::td:
    case Name::tfoot:
    case Name::th:
    case Name::thead:
    case Name::tr:
        return;
    default:
        reconstructFormatting();
        insertHtmlElement(input);
        return;
    }
}

void TreeBuilder::endTagInBody(Input& input) {
    const Name name = input.name;
    if (input.isEndIn(kinds::blockEnd)) {
        // An end tag whose element is not in scope is ignored, so it cannot close blocks beyond
        // the scope's boundary. In a div with an open p, the div's end tag closes the p by
        // implication, then the div.
        if (!open_.hasInScope(name, Scope::plain))
            return;
        generateImpliedEndTags();
        return popUntilPopped(name);
    }
    if (input.isEndIn(kinds::heading)) {
        // Any open heading answers to any heading's end tag: h1 ended by h2 closes the h1. The
        // index is asked for again below, after the implied end tags have changed the stack.
        if (!open_.inScope(open_.topmostHeading(), Scope::plain))
            return;
        generateImpliedEndTags();
        return popThrough(static_cast<std::size_t>(open_.topmostHeading()));
    }
    if (input.isEndIn(kinds::formatting)) {
        // A false result means that the adoption agency left the tag to the general rule.
        if (!adoptionAgency(input))
            anyOtherEndTagInBody(input);
        return;
    }
    switch (name) {
    case Name::template_:
        return endTagTemplate();
    case Name::body:
        // The body stays on the stack, so content after its end tag can still go into it when
        // afterBody returns to in body.
        if (open_.hasInScope(Name::body, Scope::plain))
            switchTo(Mode::afterBody);
        return;
    case Name::html:
        if (open_.hasInScope(Name::body, Scope::plain))
            reprocessIn(Mode::afterBody, input);
        return;
    case Name::form:
        if (!templateOpen()) {
            // The pointer is cleared before the test, so a new form may open even if this one is
            // out of scope. Taking just the form off the stack leaves elements opened inside it
            // open: in form, div, end of form, x, the x still goes into the div.
            Node* form = formElement_;
            formElement_ = nullptr;
            if (!form || !open_.inScope(open_.indexOf(*form), Scope::plain))
                return;
            generateImpliedEndTags();
            return removeFromStack(*form);
        }
        if (!open_.hasInScope(Name::form, Scope::plain))
            return;
        generateImpliedEndTags();
        return popUntilPopped(Name::form);
    case Name::p:
        // A p of its own where none is open: one that cannot be made closes nothing.
        if (!open_.hasInScope(Name::p, Scope::button) && !insertHtmlElementNamed("p"))
            return;
        return closeParagraph();
    case Name::li:
        // In list item scope a nested list hides the outer li, so a stray end tag in the inner
        // list does not close it. The li itself is kept from the implied end tags, as
        // popUntilPopped has to meet it.
        if (!open_.hasInScope(Name::li, Scope::listItem))
            return;
        generateImpliedEndTags(Name::li);
        return popUntilPopped(Name::li);
    case Name::dd:
    case Name::dt:
        if (!open_.hasInScope(name, Scope::plain))
            return;
        generateImpliedEndTags(name);
        return popUntilPopped(name);
    case Name::applet:
    case Name::marquee:
    case Name::object:
        if (!open_.hasInScope(name, Scope::plain))
            return;
        generateImpliedEndTags();
        popUntilPopped(name);
        return formatting_.clearToLastMarker();
    case Name::br:
        // As a br start tag, without attributes.
        reconstructFormatting();
        if (insertHtmlElementNamed("br"))
            pop();
        return;
    default:
        return anyOtherEndTagInBody(input);
    }
}

void TreeBuilder::text(Input& input) {
    if (input.isCharacters()) {
        // Text of an element that could not be made goes to the current element if it is of the
        // kept kind and is dropped if hidden.
        if (rawElementMade_ || rawText_ == RawText::kept)
            insertCharacters(input.characters);
        return;
    }
    if (rawElementMade_)
        pop();
    // Any input but characters ends the element. An end tag is used up by that; the end of the
    // text is processed again, after the switch, as it would otherwise return here.
    switchTo(originalMode_);
    if (input.isEndOfFile())
        process(input);
}

} // namespace corvane::html
