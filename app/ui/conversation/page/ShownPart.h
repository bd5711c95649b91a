#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

// How much of a message body a page holds. A window lays out a megabyte of text in a second or
// two but 25 MB in minutes and gigabytes, so a longer body shows its first part only.
struct ShownPart {
    std::uint64_t shownBytes = 0;
    std::uint64_t wholeBytes = 0;

    bool isPartial() const { return shownBytes < wholeBytes; }
    bool operator==(const ShownPart&) const = default;
};

// The most of a body a page holds.
inline constexpr std::size_t shownBodyBytes = 1 << 20;

// The first part of a longer `text` that a page holds: at most `shownBodyBytes`, ended after its
// last line break when one lies in the last 64 KiB of that, so no line or character is cut.
std::string_view shownPartOf(std::string_view text);

} // namespace corvane
