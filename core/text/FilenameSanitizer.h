#pragma once

#include <string>
#include <string_view>

namespace corvane::FilenameSanitizer {

// The longest path component, in UTF-8 bytes, that common file systems accept.
inline constexpr std::size_t maximumComponentBytes = 255;

// Makes any text usable as one path component: NFC; no "/", ":", line breaks or control
// characters; no runs of white space or hyphens, none at either end; at most 255 bytes
// (cut on a character boundary, a short extension kept). A result that is empty or only
// dots gives `fallback`, exactly as given. Never fails.
std::string sanitize(std::string_view text, std::string_view fallback);

} // namespace corvane::FilenameSanitizer
