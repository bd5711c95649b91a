#pragma once

#include "core/render/html/HtmlDocument.h"

namespace corvane::html {

// Removes the comments that stand outside the root element, before it or after it. They show
// nothing, but the web engine takes minutes to lay out a page that starts with very many.
void removeCommentsOutsideRoot(Document& document);

} // namespace corvane::html
