#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::utf8 {

// Code points of a UTF-8 text; each invalid or truncated sequence becomes U+FFFD.
std::u32string decode(std::string_view text);

std::string encode(std::u32string_view codePoints);
void append(std::string& out, char32_t codePoint);

// Number of Unicode scalars, counting invalid sequences as one each (as decode does).
std::size_t length(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
std::string sanitized(std::string_view text);

bool isValid(std::string_view text);

} // namespace corvane::utf8
