#pragma once

#include "core/render/html/HtmlDocument.h"

namespace corvane::html {

// Removes, with their content, elements whose namespace a parser reading the serialised
// document would not give them where they stand: HTML inside SVG or MathML outside an
// integration point, foreign elements where HTML rules apply, and tags that end foreign
// content. Broken markup can build such trees (foster-parented tables, nested forms), and
// a serialisation of them reads back with different raw-text rules: the classic way that
// markup sanitised once turns into live markup in the browser.
void removeNamespaceConfusion(Document& document);

} // namespace corvane::html
