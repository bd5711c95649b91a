#pragma once

#include "core/platform/Utf8.h"

#include <cstdint>
#include <string_view>

namespace corvane {

inline constexpr std::uint32_t fnv1aOffsetBasis = 2166136261U;

// 32-bit FNV-1a over the text's Unicode scalars (whole code points, not UTF-8 bytes); invalid
// UTF-8 reads as U+FFFD. Gives accounts and senders their colour.
inline std::uint32_t fnv1aHash(std::uint32_t start, std::string_view utf8) {
    std::uint32_t hash = start;
    for (const char32_t scalar : utf8::decode(utf8)) {
        hash ^= static_cast<std::uint32_t>(scalar);
        hash *= 16777619U;
    }
    return hash;
}

} // namespace corvane
