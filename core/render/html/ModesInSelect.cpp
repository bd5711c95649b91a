// The insertion modes of selects, as browsers read them before customizable selects: in select,
// in select in table.

#include "core/render/html/TreeBuilder.h"

namespace corvane::html {

using kinds::Name;

// The mode is worked out from what is still open once the select is gone, so the pop has to come
// first.
void TreeBuilder::closeSelect() {
    popUntilPopped(Name::select);
    resetInsertionMode();
}

// Tags not named here are dropped while their text stays: a b around x in an option leaves x.
void TreeBuilder::inSelect(Input& input) {
    // Closes an option just where it is the current element.
    const auto closeOption = [&] {
        if (open_.current().is(Name::option))
            pop();
    };
    if (input.isCharacters()) {
        std::string withoutNul;
        for (const char c : input.characters)
            if (c != '\0')
                withoutNul += c;
        insertCharacters(withoutNul);
    } else if (input.isStart(Name::html)) {
        startTagInBody(input);
    } else if (input.isStart(Name::option)) {
        closeOption();
        insertHtmlElement(input);
    } else if (input.isStartOneOf({Name::optgroup, Name::hr})) {
        closeOption();
        if (open_.current().is(Name::optgroup))
            pop();
        if (insertHtmlElement(input) && input.name == Name::hr)
            pop();
    } else if (input.isEnd(Name::optgroup)) {
        // The end tag of the group also closes an option directly inside it, for which the element
        // below the current one is looked at; the size test keeps that index valid.
        if (open_.current().is(Name::option) && open_.size() > 1 &&
            open_[open_.size() - 2].is(Name::optgroup))
            pop();
        if (open_.current().is(Name::optgroup))
            pop();
    } else if (input.isEnd(Name::option)) {
        closeOption();
    } else if (input.isStart(Name::select) || input.isEnd(Name::select)) {
        // A select start tag inside a select acts as its end tag and opens no new one.
        if (open_.hasInScope(Name::select, Scope::select))
            closeSelect();
    } else if (input.isStartOneOf({Name::input, Name::keygen, Name::textarea})) {
        if (!open_.hasInScope(Name::select, Scope::select))
            return;
        // The select closes before the tag is processed again, or the tag would come back to this
        // mode.
        closeSelect();
        process(input);
    } else if (input.isStartOneOf({Name::script, Name::template_}) || input.isEnd(Name::template_)) {
        inHead(input);
    } else if (input.isEndOfFile()) {
        inBody(input);
    }
}

void TreeBuilder::inSelectInTable(Input& input) {
    const std::initializer_list<Name> tableParts{Name::caption, Name::table, Name::tbody, Name::tfoot,
                                                 Name::thead,   Name::tr,    Name::td,    Name::th};
    if (input.isStartOneOf(tableParts)) {
        closeSelect();
        process(input);
    } else if (input.isEndOneOf(tableParts)) {
        // An end tag closes the select just when its table part is open; a stray one is ignored.
        // Start tags above need no such test.
        if (!open_.hasInScope(input.name, Scope::table))
            return;
        closeSelect();
        process(input);
    } else {
        inSelect(input);
    }
}

} // namespace corvane::html
