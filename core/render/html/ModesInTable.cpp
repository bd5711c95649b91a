// The insertion modes of tables: in table, in table text, in caption, in column group, in table
// body, in row, in cell.

#include "core/platform/AsciiText.h"
#include "core/render/html/CharacterReferences.h"
#include "core/render/html/TreeBuilder.h"

namespace corvane::html {
namespace {

using kinds::Name;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool hasHiddenType(const Token& tag) {
    for (const TokenAttribute& attribute : tag.attributes) {
        // The first type attribute decides. Its value is as written, so it is decoded before the
        // comparison: HIDDEN matches, and so does a value with a letter given as a character
        // reference.
        if (attribute.name != "type")
            continue;
        std::string type;
        appendCharacters(type, attribute.value, TextSource::attributeValue);
        return ascii::equalsIgnoringCase(type, "hidden");
    }
    return false;
}

} // namespace

void TreeBuilder::inTable(Input& input) {
    // Leaves the table current, so that a new part becomes its direct child; template and html
    // stop the popping where no table is below.
    const auto clearToTable = [&] { clearStackBackTo({Name::table, Name::template_, Name::html}); };
    if (input.isCharacters()) {
        const OpenElements::Element& current = open_.current();
        // Text directly in the table's structure is collected first, as where it goes depends on
        // the whole run. Elsewhere it is read at once as misplaced content.
        if (!current.isIn(kinds::tableStructure) && !current.is(Name::template_))
            return anythingElseInTable(input);
        pendingTableText_.clear();
        pendingTableTextHasNonSpace_ = false;
        // In body and in row modes pass text on to here, so this may be a mode other than in
        // table; flushTableText returns to it.
        originalMode_ = mode_;
        return reprocessIn(Mode::inTableText, input);
    }
    if (input.isStart(Name::caption)) {
        clearToTable();
        if (insertHtmlElement(input)) {
            // Formatting opened in the caption ends with it: closeCaption clears the list back to
            // this marker.
            formatting_.pushMarker();
            switchTo(Mode::inCaption);
        }
    } else if (input.isStart(Name::colgroup)) {
        clearToTable();
        if (insertHtmlElement(input))
            switchTo(Mode::inColumnGroup);
    } else if (input.isStart(Name::col)) {
        clearToTable();
        if (insertHtmlElementNamed("colgroup"))
            reprocessIn(Mode::inColumnGroup, input);
    } else if (input.isStartIn(kinds::tableSection)) {
        clearToTable();
        if (insertHtmlElement(input))
            switchTo(Mode::inTableBody);
    } else if (input.isStartOneOf({Name::td, Name::th, Name::tr})) {
        clearToTable();
        // Missing levels are made one by one: a td straight in a table makes tbody here and tr in
        // inTableBody, and then goes into the row. If a level cannot be made, the tag is dropped.
        if (insertHtmlElementNamed("tbody"))
            reprocessIn(Mode::inTableBody, input);
    } else if (input.isStart(Name::table) || input.isEnd(Name::table)) {
        if (!open_.hasInScope(Name::table, Scope::table))
            return;
        // A table start tag directly in a table ends the open one and is then processed again in
        // the new mode, so the two become siblings.
        popUntilPopped(Name::table);
        resetInsertionMode();
        if (input.isStart())
            process(input);
    } else if (input.isEndOneOf({Name::body, Name::caption, Name::col, Name::colgroup, Name::html,
                                 Name::tbody, Name::td, Name::tfoot, Name::th, Name::thead, Name::tr})) {
        return;
    } else if (input.isStartOneOf({Name::style, Name::script, Name::template_}) ||
               input.isEnd(Name::template_)) {
        inHead(input);
    } else if (input.isStart(Name::input) && hasHiddenType(*input.tag)) {
        if (insertHtmlElement(input))
            pop();
    } else if (input.isStart(Name::form)) {
        if (templateOpen() || formElement_)
            return;
        // The form is left empty and closed at once, but formElement_ keeps it, so later form tags
        // outside templates are ignored until its end tag.
        formElement_ = insertHtmlElement(input);
        if (formElement_)
            pop();
    } else if (input.isEndOfFile()) {
        inBody(input);
    } else {
        anythingElseInTable(input);
    }
}

// By the rules of in body, with whatever they insert moved in front of the table.
void TreeBuilder::anythingElseInTable(Input& input) {
    // The earlier value is restored instead of false, so a call made while fostering is on does
    // not turn it off for its caller.
    const bool fostering = fosterParenting_;
    fosterParenting_ = true;
    inBody(input);
    fosterParenting_ = fostering;
}

void TreeBuilder::inTableText(Input& input) {
    if (!input.isCharacters()) {
        // The first input that is not text ends the run. The flush restores the mode before the
        // input is processed again; otherwise it would return here.
        flushTableText();
        return process(input);
    }
    for (const char c : input.characters) {
        if (c == '\0')
            continue;
        pendingTableText_ += c;
        // Text may come in several pieces, so the flag adds up over the whole run until inTable
        // starts a new one.
        pendingTableTextHasNonSpace_ = pendingTableTextHasNonSpace_ || !isSpace(c);
    }
}

void TreeBuilder::flushTableText() {
    switchTo(originalMode_);
    if (pendingTableText_.empty())
        return;
    // Text that is not all white space goes in front of the table, with its formatting.
    std::string text = std::move(pendingTableText_);
    // A moved-from string has no defined content, so it is emptied explicitly.
    pendingTableText_.clear();
    // The run moves as a whole: a space, x and a space all go in front of the table, while a
    // single space stays inside it.
    if (pendingTableTextHasNonSpace_) {
        Input characters;
        characters.kind = Input::Kind::characters;
        characters.characters = text;
        const bool fostering = fosterParenting_;
        fosterParenting_ = true;
        inBody(characters);
        fosterParenting_ = fostering;
    } else {
        insertCharacters(text);
    }
}

// The callers check that a caption is in table scope. The order matters: elements go first, then
// their formatting entries up to the marker, then the mode.
void TreeBuilder::closeCaption() {
    generateImpliedEndTags();
    popUntilPopped(Name::caption);
    formatting_.clearToLastMarker();
    switchTo(Mode::inTable);
}

void TreeBuilder::inCaption(Input& input) {
    if (input.isEnd(Name::caption)) {
        if (open_.hasInScope(Name::caption, Scope::table))
            closeCaption();
    } else if (input.isStartIn(kinds::tablePart) || input.isEnd(Name::table)) {
        if (!open_.hasInScope(Name::caption, Scope::table))
            return;
        closeCaption();
        // Now read by in table, which handles the part or the table's end as if the caption had
        // been ended by its own tag.
        process(input);
    } else if (!input.isEndOneOf({Name::body, Name::col, Name::colgroup, Name::html, Name::tbody, Name::td,
                                  Name::tfoot, Name::th, Name::thead, Name::tr})) {
        inBody(input);
    }
}

void TreeBuilder::inColumnGroup(Input& input) {
    if (input.isCharacters()) {
        insertCharacters(takeLeadingSpace(input));
        if (input.characters.empty())
            return;
    } else if (input.isStart(Name::html) || input.isEndOfFile()) {
        return inBody(input);
    } else if (input.isStart(Name::col)) {
        if (insertHtmlElement(input))
            pop();
        return;
    } else if (input.isEnd(Name::colgroup)) {
        if (open_.current().is(Name::colgroup)) {
            pop();
            switchTo(Mode::inTable);
        }
        return;
    } else if (input.isEnd(Name::col)) {
        return;
    } else if (input.isStart(Name::template_) || input.isEnd(Name::template_)) {
        return inHead(input);
    }
    // Without a colgroup as the current element, as in a template that began with a col, other
    // content is ignored and nothing is popped.
    if (!open_.current().is(Name::colgroup))
        return;
    pop();
    reprocessIn(Mode::inTable, input);
}

void TreeBuilder::inTableBody(Input& input) {
    const auto clearToTableBody = [&] {
        // Leaves the section current, so that a row becomes its child and the pops below take the
        // section itself.
        clearStackBackTo({Name::tbody, Name::tfoot, Name::thead, Name::template_, Name::html});
    };
    if (input.isStart(Name::tr)) {
        clearToTableBody();
        if (insertHtmlElement(input))
            switchTo(Mode::inRow);
    } else if (input.isStartIn(kinds::cell)) {
        clearToTableBody();
        if (insertHtmlElementNamed("tr"))
            reprocessIn(Mode::inRow, input);
    } else if (input.isEndIn(kinds::tableSection)) {
        if (!open_.hasInScope(input.name, Scope::table))
            return;
        clearToTableBody();
        pop();
        switchTo(Mode::inTable);
    } else if (input.isStartOneOf({Name::caption, Name::col, Name::colgroup}) ||
               input.isStartIn(kinds::tableSection) || input.isEnd(Name::table)) {
        // Any open section will do, whichever its name: a tfoot start tag closes an open tbody and
        // is then read by in table.
        if (!open_.inScope(open_.topmostTableSection(), Scope::table))
            return;
        clearToTableBody();
        pop();
        reprocessIn(Mode::inTable, input);
    } else if (!input.isEndOneOf({Name::body, Name::caption, Name::col, Name::colgroup, Name::html, Name::td,
                                  Name::th, Name::tr})) {
        inTable(input);
    }
}

void TreeBuilder::inRow(Input& input) {
    const auto clearToRow = [&] { clearStackBackTo({Name::tr, Name::template_, Name::html}); };
    // A tr must be in table scope, as the callers check; otherwise the clearing would stop at a
    // template or html and the pop would take that.
    const auto closeRow = [&] {
        clearToRow();
        pop();
        switchTo(Mode::inTableBody);
    };
    if (input.isStartIn(kinds::cell)) {
        clearToRow();
        if (insertHtmlElement(input)) {
            formatting_.pushMarker();
            switchTo(Mode::inCell);
        }
    } else if (input.isEnd(Name::tr)) {
        if (open_.hasInScope(Name::tr, Scope::table))
            closeRow();
    } else if (input.isStartOneOf({Name::caption, Name::col, Name::colgroup, Name::tr}) ||
               input.isStartIn(kinds::tableSection) || input.isEnd(Name::table)) {
        if (!open_.hasInScope(Name::tr, Scope::table))
            return;
        closeRow();
        // Read again by in table body, where a tr start tag opens the next row and a section or
        // table end closes further.
        process(input);
    } else if (input.isEndIn(kinds::tableSection)) {
        // Both must be open: the section the tag names, and a row to close before it.
        if (!open_.hasInScope(input.name, Scope::table) || !open_.hasInScope(Name::tr, Scope::table))
            return;
        closeRow();
        process(input);
    } else if (!input.isEndOneOf(
                   {Name::body, Name::caption, Name::col, Name::colgroup, Name::html, Name::td, Name::th})) {
        inTable(input);
    }
}

void TreeBuilder::closeCell() {
    generateImpliedEndTags();
    // A cell has to be open, as the index is converted without a check. It may be a td or a th, so
    // the cell is found by place and not by name.
    popThrough(static_cast<std::size_t>(open_.topmostCell()));
    formatting_.clearToLastMarker();
    switchTo(Mode::inRow);
}

void TreeBuilder::inCell(Input& input) {
    if (input.isEndIn(kinds::cell)) {
        // The name has to match: a th end tag does not close a td.
        if (!open_.hasInScope(input.name, Scope::table))
            return;
        generateImpliedEndTags();
        popUntilPopped(input.name);
        // A b left open in the cell is popped with it and also leaves the formatting list here, so
        // it does not open again in the next cell.
        formatting_.clearToLastMarker();
        switchTo(Mode::inRow);
    } else if (input.isStartIn(kinds::tablePart)) {
        if (!open_.inScope(open_.topmostCell(), Scope::table))
            return;
        closeCell();
        process(input);
    } else if (input.isEndOneOf({Name::table, Name::tbody, Name::tfoot, Name::thead, Name::tr})) {
        if (!open_.hasInScope(input.name, Scope::table))
            return;
        // Closing the cell returns to in row, which then closes the row and passes the tag on to
        // the modes further out.
        closeCell();
        process(input);
    } else if (!input.isEndOneOf({Name::body, Name::caption, Name::col, Name::colgroup, Name::html})) {
        // The mode stays in cell meanwhile, which is how a select started here knows that it is
        // inside a table.
        inBody(input);
    }
}

} // namespace corvane::html
