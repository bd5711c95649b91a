#include "core/render/html/OutsideComments.h"

namespace corvane::html {

void removeCommentsOutsideRoot(Document& document) {
    for (Node* child = document.root().firstChild(); child;) {
        Node* next = child->nextSibling();
        if (child->type() == NodeType::comment)
            document.remove(*child);
        child = next;
    }
}

} // namespace corvane::html
