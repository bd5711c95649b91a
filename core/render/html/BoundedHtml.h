#pragma once

// A message's HTML rewritten, before the parser reads it, into a form whose cost in the parser is
// bounded by its size whatever the parser's tree-building rules make of it.
//
// One pass over the tokens follows the standard's tree building far enough to know which elements
// are open, and writes every decision out: each start tag it keeps has its end tag written where
// the element closes, elements the rules supply (tbody, tr, colgroup, p) are written, and
// formatting elements that the rules open again are written again. The parser then meets a
// document that only opens and closes its current element, where its own repairs find nothing to
// do. What the pass does not follow exactly can only make the parser's tree shallower than its
// own, never deeper: an element it keeps open the parser may close, never the reverse.
//
// The bound then holds by construction:
// - Nesting is at most `maximumDepth`: deeper start tags are dropped and their text kept, as
//   text of the element they would have nested in (an SVG or MathML element dropped so still
//   decides how what follows is read). The parser's searches of its open elements are then
//   bounded per token.
// - Formatting elements are written under aliases the parser does not know (see `unaliased`), so
//   its list of formatting elements stays empty: it never opens one again, copies one, or
//   compares their attributes. The pass does that itself, for at most `maximumReopened` of them.
// - Each element keeps at most `HtmlTokenizer::maximumAttributes` attributes.
// - End tags that close no open element are dropped, and so are comments, scripts, template
//   contents, frames and the content of iframe, noembed and noframes, which no reader sees.
// - The elements, attributes and text runs written are at most `nodeBudget` of the input's size;
//   past it, start tags are dropped (attributes first) and their text kept.
// - Raw text holds no "<" (style sheets get "\3c ", titles "&lt;"), and xmp and plaintext become
//   pre with escaped text, so no content reads as markup in another namespace.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::html {

// As deep as a browser's parser nests elements.
inline constexpr std::size_t maximumDepth = 512;

// Left-open formatting elements opened again after each block, after the last table cell.
inline constexpr std::size_t maximumReopened = 12;

// The elements, text runs and attributes a document of `bytes` may make: one per 3.4 bytes, as
// dense as tables that leave out their optional end tags.
std::size_t nodeBudget(std::size_t bytes);

struct BoundedHtml {
    std::string html;
    std::size_t nodes = 0; // elements, text runs and attributes written
};

BoundedHtml boundedHtml(std::string_view html);

// Whether an element's tag, as written in the rewritten text, is a formatting element's alias,
// and the element's name then.
bool isAlias(std::string_view writtenName);
std::string unaliased(std::string_view writtenName);

} // namespace corvane::html
