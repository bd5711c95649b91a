#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::base64 {

// Standard base64 (RFC 4648 section 4) with "=" padding and no line breaks.
std::string encode(std::string_view bytes);

// Strict standard base64: the length must be a multiple of four, padding only at the end,
// no white space or other characters. Nothing when the text is not such base64.
std::optional<std::string> decode(std::string_view text);

// base64url without padding (RFC 4648 section 5), as PKCE and JWTs use it.
std::string encodeURLSafe(std::string_view bytes);

} // namespace corvane::base64
