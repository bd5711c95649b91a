#pragma once

// The parser's tree building scans its stack of open elements for many tags, so its time
// grows with the square of the nesting depth: one hostile message of a few hundred kilobytes
// would take minutes. Such a document is told from a linear scan of its tags before it is
// parsed, and only its text is shown.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::html {

// Far deeper than real mail nests (a browser flattens its tree well before); below it the
// parser's time stays within a few times that of a flat document of the same size.
inline constexpr std::size_t maximumNestingDepth = 8000;

// Whether the parser would hold more than `depth` open elements at some point of `html`.
// Follows the tree-building rules that close elements (end tags, implied ends, formatting
// elements reopened later) closely enough to err only towards "deeper". Linear in the size.
bool nestsDeeperThan(std::string_view html, std::size_t depth);

// The text of `html` without its markup, in linear time whatever its nesting: character
// references decoded, script and style left out, a line break where a block starts or ends,
// and no more than one empty line in a row.
std::string flatText(std::string_view html);

} // namespace corvane::html
