#pragma once

// The parser's tree building scans its stack of open elements for many tags, so its time
// grows with the square of the nesting depth, and it opens every formatting element left
// open again in each later paragraph, so a small document can make a tree of millions of
// elements: one hostile message of a few hundred kilobytes would take minutes and
// gigabytes. Such a document is told from a linear scan of its tags before it is parsed,
// and only its text is shown.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::html {

// Far deeper than real mail nests (a browser flattens its tree well before); below it the
// parser's time stays within a few times that of a flat document of the same size.
inline constexpr std::size_t maximumNestingDepth = 8000;

// Real mail makes far fewer elements than this per byte; a tree within it stays a small
// multiple of the document's size.
inline constexpr std::size_t bytesPerElement = 8;
inline constexpr std::size_t minimumElementBudget = 4096;

// What the parser's tree for a document will be at most: the depth of its deepest element
// (the html element is 1) and the number of elements, those the parser supplies or opens
// again included. Follows the tree-building rules that close, drop, supply and reopen
// elements, with a margin for the few places where it simplifies them, so as to err only
// towards more. Linear in the size.
struct ParseEstimate {
    std::size_t depth = 0;
    std::size_t elements = 0;

    bool operator==(const ParseEstimate&) const = default;
};
ParseEstimate estimateParse(std::string_view html);

// Whether the parser would hold more than `depth` open elements at some point of `html`.
bool nestsDeeperThan(std::string_view html, std::size_t depth);

// How many elements a document of `bytes` may make.
std::size_t elementBudget(std::size_t bytes);

// Whether parsing `html` would cost more than its size allows: nesting deeper than
// `maximumNestingDepth` or more elements than `elementBudget`. Stops at the first sign.
bool exceedsParseBudget(std::string_view html);

// The text of `html` without its markup, in linear time whatever its nesting: character
// references decoded, script and style left out, a line break where a block starts or ends,
// and no more than one empty line in a row.
std::string flatText(std::string_view html);

} // namespace corvane::html
