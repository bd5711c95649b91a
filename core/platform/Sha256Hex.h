#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Lower-case hexadecimal SHA-256 of the bytes: always 64 characters.
std::string sha256Hex(std::string_view bytes);

} // namespace corvane
