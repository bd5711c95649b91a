#pragma once

#include <QColor>

#include <cstdint>
#include <string_view>

namespace corvane {

inline constexpr std::uint32_t fnv1aOffsetBasis = 2166136261U;

// 32-bit FNV-1a over the text's Unicode scalars (whole code points, not UTF-8 bytes).
std::uint32_t fnv1aHash(std::uint32_t start, std::string_view utf8);

// The colour that tells an account (or a sender) apart, the same on every screen and run.
QColor accountColor(std::string_view text);

} // namespace corvane
