#pragma once

#include <array>
#include <string_view>

namespace corvane::html {

struct NamedCharacterReference {
    std::string_view name;       // after the "&", with its ";" where the reference has one
    std::string_view characters; // UTF-8
};

// Every named character reference, sorted by name.
extern const std::array<NamedCharacterReference, 2231> namedCharacterReferences;

} // namespace corvane::html
