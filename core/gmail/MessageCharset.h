#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::MessageCharset {

// The charset parameter of a Content-Type value ("text/plain; charset=\"ISO-8859-1\""), unquoted.
std::optional<std::string> charsetParameter(std::string_view contentType);

// The bytes as UTF-8 text, read in the charset when one is given and known, otherwise as UTF-8;
// bytes that do not decode become U+FFFD. Never fails.
std::string decodeToUTF8(std::string_view bytes, const std::optional<std::string>& charset);

} // namespace corvane::MessageCharset
