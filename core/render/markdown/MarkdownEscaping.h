#pragma once

// Escaping that keeps converted text literal under CommonMark and GFM.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::markdown {

// Backslashes before the characters that would otherwise become Markdown, and "&lt;" for
// a "<" that would open HTML.
// A "<" that ends the text is escaped too, since whatever the renderer writes next could
// turn it into a tag, unless `keepTrailingLessThan` (it opens an autolink written next).
std::string escapeText(std::string_view text, bool escapePipes, bool keepTrailingLessThan = false);

// Keeps a paragraph line from opening a heading, quote, list or setext underline.
std::string escapeLineStart(std::string_view line);

// A link or image destination that needs no angle brackets: spaces and angle brackets
// percent-encoded, parentheses and backslashes escaped. A bracketed destination is not
// safe: a bare URL just before it makes GFM's autolinks swallow the link's opening, and
// the bracketed text then reads as an HTML tag. Readers decode both forms to one address.
std::string linkDestination(std::string_view address);

std::string_view trimmingTrailingSpaces(std::string_view text);

std::size_t longestRun(char character, std::string_view text);

bool isEmailAddress(std::string_view text);
// An absolute URI as an autolink accepts it; `allowControls` lets C0 controls through.
bool isAbsoluteURI(std::string_view text, bool allowControls);

} // namespace corvane::markdown
