// The insertion modes after the body: after body, after after body.

#include "core/render/html/TreeBuilder.h"

namespace corvane::html {

using kinds::Name;

void TreeBuilder::afterBody(Input& input) {
    if (input.isCharacters()) {
        Input space = input;
        space.characters = takeLeadingSpace(input);
        if (!space.characters.empty())
            inBody(space);
        if (input.characters.empty())
            return;
    } else if (input.isStart(Name::html)) {
        return inBody(input);
    } else if (input.isEnd(Name::html)) {
        return switchTo(Mode::afterAfterBody);
    } else if (input.isEndOfFile()) {
        return;
    }
    reprocessIn(Mode::inBody, input);
}

// As after body, where the end of the html element is behind.
void TreeBuilder::afterAfterBody(Input& input) {
    if (input.isEnd(Name::html))
        return reprocessIn(Mode::inBody, input);
    afterBody(input);
}

} // namespace corvane::html
