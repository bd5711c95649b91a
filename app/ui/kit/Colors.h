#pragma once

#include <QColor>

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

inline constexpr std::uint32_t fnv1aOffsetBasis = 2166136261U;

// 32-bit FNV-1a over the text's Unicode scalars (whole code points, not UTF-8 bytes); invalid
// UTF-8 reads as U+FFFD.
std::uint32_t fnv1aHash(std::uint32_t start, std::string_view utf8);

// The colour that tells an account (or a sender) apart, the same on every screen and run.
QColor accountColor(std::string_view text);

// A Gmail label colour: six hexadecimal digits once every "#" at either end is removed. A
// sign is not a digit here, so "+1a2b3" and "-1a2b3" give none.
std::optional<QColor> colorFromHex(std::string_view text);

} // namespace corvane
