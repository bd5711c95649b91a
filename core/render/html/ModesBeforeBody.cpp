// The insertion modes up to the body: initial, before html, before head, in head, in head
// noscript, after head.

#include "core/render/html/TreeBuilder.h"

namespace corvane::html {

using kinds::Name;

void TreeBuilder::initial(Input& input) {
    if (input.isCharacters()) {
        // The space taken is dropped and the rest stays in the input, which goes on if it is not
        // empty. Whatever goes on creates what is missing on its way: a p start tag passes before
        // html, before head, in head and after head, which make html, head and body, and reaches
        // in body.
        takeLeadingSpace(input);
        if (input.characters.empty())
            return;
    }
    // No document type: quirks mode.
    documentMode_ = DocumentMode::quirks;
    reprocessIn(Mode::beforeHtml, input);
}

void TreeBuilder::beforeHtml(Input& input) {
    if (input.isCharacters()) {
        takeLeadingSpace(input);
        if (input.characters.empty())
            return;
    }
    if (input.isStart(Name::html)) {
        // The input lends its attributes to the element; a null pointer below makes one without
        // any.
        insertStructureElement("html", &input);
        return switchTo(Mode::beforeHead);
    }
    // Other end tags are dropped here. These four count as content and make the html element.
    if (input.isEnd() && !input.isEndOneOf({Name::head, Name::body, Name::html, Name::br}))
        return;
    insertStructureElement("html", nullptr);
    reprocessIn(Mode::beforeHead, input);
}

void TreeBuilder::beforeHead(Input& input) {
    if (input.isCharacters()) {
        takeLeadingSpace(input);
        if (input.characters.empty())
            return;
    }
    if (input.isStart(Name::html))
        return startTagInBody(input);
    if (input.isStart(Name::head)) {
        // Kept after the head has closed, because afterHead puts it back on the stack for late
        // head content.
        headElement_ = &insertStructureElement("head", &input);
        return switchTo(Mode::inHead);
    }
    if (input.isEnd() && !input.isEndOneOf({Name::head, Name::body, Name::html, Name::br}))
        return;
    headElement_ = &insertStructureElement("head", nullptr);
    reprocessIn(Mode::inHead, input);
}

void TreeBuilder::inHead(Input& input) {
    using Content = HtmlTokenizer::Content;
    if (input.isCharacters()) {
        // Leading space stays in the head and the rest goes on: of a line feed and x, the line
        // feed lands in the head and the x in the body.
        insertCharacters(takeLeadingSpace(input));
        if (input.characters.empty())
            return;
    } else if (input.isStart(Name::html)) {
        return startTagInBody(input);
    } else if (input.isStartOneOf({Name::base, Name::basefont, Name::bgsound, Name::link, Name::meta})) {
        if (insertHtmlElement(input))
            pop();
        return;
    } else if (input.isStart(Name::title)) {
        return parseRawText(input, Content::rcdata, RawText::kept);
    } else if (input.isStart(Name::noscript)) {
        // Scripting off: its content is markup, by the rules of in head noscript.
        if (insertHtmlElement(input))
            switchTo(Mode::inHeadNoscript);
        return;
    } else if (input.isStartOneOf({Name::noframes, Name::style})) {
        return parseRawText(input, Content::rawText, RawText::hidden);
    } else if (input.isStart(Name::script)) {
        return parseRawText(input, Content::scriptData, RawText::hidden);
    } else if (input.isStart(Name::template_)) {
        // Marker, mode and stacked mode belong together: they are set for a made template and
        // undone together when it closes, as inTemplate does at the end of the text.
        if (insertHtmlElement(input)) {
            formatting_.pushMarker();
            switchTo(Mode::inTemplate);
            templateModes_.push_back(Mode::inTemplate);
        }
        return;
    } else if (input.isEnd(Name::template_)) {
        return endTagTemplate();
    } else if (input.isEnd(Name::head)) {
        pop();
        return switchTo(Mode::afterHead);
    } else if (input.isStart(Name::head) ||
               (input.isEnd() && !input.isEndOneOf({Name::body, Name::html, Name::br}))) {
        return;
    }
    // This takes whatever is current. Modes that send tags here while other elements are open must
    // send those handled above, which return before it.
    pop(); // the head element
    reprocessIn(Mode::afterHead, input);
}

void TreeBuilder::inHeadNoscript(Input& input) {
    if (input.isCharacters()) {
        insertCharacters(takeLeadingSpace(input));
        if (input.characters.empty())
            return;
    } else if (input.isStart(Name::html)) {
        return startTagInBody(input);
    } else if (input.isStartOneOf(
                   {Name::basefont, Name::bgsound, Name::link, Name::meta, Name::noframes, Name::style})) {
        // The noscript is current, so these elements land inside it.
        return inHead(input);
    } else if (input.isEnd(Name::noscript)) {
        pop();
        return switchTo(Mode::inHead);
    } else if (input.isStartOneOf({Name::head, Name::noscript}) ||
               (input.isEnd() && !input.isEnd(Name::br))) {
        return;
    }
    // Other content ends the noscript and, read again by inHead, the head as well: a p in a head
    // noscript ends up in the body.
    pop(); // the noscript element
    reprocessIn(Mode::inHead, input);
}

void TreeBuilder::afterHead(Input& input) {
    if (input.isCharacters()) {
        insertCharacters(takeLeadingSpace(input));
        if (input.characters.empty())
            return;
    } else if (input.isStart(Name::html)) {
        return startTagInBody(input);
    } else if (input.isStart(Name::body)) {
        insertStructureElement("body", &input);
        return switchTo(Mode::inBody);
    } else if (input.isStartIn(kinds::headContent)) {
        // Back in the head for them, which has closed.
        open_.push(*headElement_);
        inHead(input);
        // Removed by element, not popped: a template, for one, is still open above the head after
        // inHead and must stay on the stack.
        removeFromStack(*headElement_);
        return;
    } else if (input.isEnd(Name::template_)) {
        return endTagTemplate();
    } else if (input.isStartOneOf({Name::head, Name::frameset}) || // Framesets: ignored
               (input.isEnd() && !input.isEndOneOf({Name::body, Name::html, Name::br}))) {
        return;
    }
    // Any other content opens the body by itself, without attributes, and is then read inside it.
    insertStructureElement("body", nullptr);
    reprocessIn(Mode::inBody, input);
}

} // namespace corvane::html
