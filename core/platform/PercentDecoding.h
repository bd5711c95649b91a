#pragma once

#include <optional>
#include <string>
#include <string_view>

// "%XX" escapes of URLs decoded to the bytes they stand for; "+" stays "+" and the bytes are
// not checked for UTF-8.
namespace corvane {

// As a browser reads a query: a "%" without two hexadecimal digits after it stands for itself.
std::string percentDecodedLeniently(std::string_view text);

// Nothing when a "%" lacks two hexadecimal digits after it.
std::optional<std::string> percentDecodedStrictly(std::string_view text);

} // namespace corvane
