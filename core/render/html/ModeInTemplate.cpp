// The in template insertion mode: a template's content is read by the mode its first element
// calls for, which the stack of template insertion modes keeps.

#include "core/render/html/TreeBuilder.h"

namespace corvane::html {

using kinds::Name;

void TreeBuilder::inTemplate(Input& input) {
    if (input.isCharacters())
        return inBody(input);
    if (input.isStartIn(kinds::headContent) || input.isEnd(Name::template_))
        return inHead(input);
    if (input.isStart()) {
        Mode mode = Mode::inBody;
        switch (input.name) {
        case Name::caption:
        case Name::colgroup:
        case Name::tbody:
        case Name::tfoot:
        case Name::thead:
            mode = Mode::inTable;
            break;
        case Name::col:
            mode = Mode::inColumnGroup;
            break;
        case Name::tr:
            mode = Mode::inTableBody;
            break;
        case Name::td:
        case Name::th:
            mode = Mode::inRow;
            break;
        default:
            break;
        }
        templateModes_.back() = mode;
        return reprocessIn(mode, input);
    }
    if (input.isEnd())
        return;
    // The end of the text inside a template.
    if (!templateOpen())
        return;
    popUntilPopped(Name::template_);
    formatting_.clearToLastMarker();
    templateModes_.pop_back();
    resetInsertionMode();
    process(input);
}

} // namespace corvane::html
