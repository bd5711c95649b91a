#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finds where the quoted history of a reply or forward begins in a Markdown body and
// marks it, so readers can show the new text and fold the rest.
namespace corvane {

// The text with an empty line and the marker line in front of the history's first line;
// unchanged when there is no history or it starts at the first line.
std::string markQuotedHistory(std::string_view markdown);

// The index of the history's first line, if any.
std::optional<std::size_t> quotedHistoryStart(const std::vector<std::string>& lines);

// A trimmed line without the Markdown emphasis, escapes and inline tags that would hide
// an attribution or separator from the patterns.
std::string normalizedForMatching(std::string_view trimmedLine);

// The trimmed text of the first non-blank line after `index`.
std::optional<std::string> firstNonBlankLine(std::size_t index, const std::vector<std::string>& lines);

// Whether the quote after the attribution at `index` is mixed with new text (an inline reply).
bool quoteIsInterleaved(const std::vector<std::string>& lines, std::size_t index);

} // namespace corvane
