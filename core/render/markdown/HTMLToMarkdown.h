#pragma once

#include <map>
#include <string>
#include <string_view>

namespace corvane {

// Converts a message's HTML body to Markdown. `inlineImagePaths` maps Content-ID keys
// (normalizeContentID) to saved image paths relative to the output folder's root;
// `formatted` keeps colours, highlights, underline, superscript and subscript as inline
// HTML. Never fails: HTML that cannot be parsed gives the empty string.
std::string convertHTMLToMarkdown(std::string_view html,
                                  const std::map<std::string, std::string>& inlineImagePaths, bool formatted);

} // namespace corvane
