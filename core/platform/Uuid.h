#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace corvane {

// A 128-bit identity value (random version 4 by default). For identities only: the bits come
// from a fast per-thread generator, not a secure one.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();

    // Upper-case 8-4-4-4-12 text form.
    std::string toString() const;

    auto operator<=>(const Uuid&) const = default;
};

struct UuidHash {
    std::size_t operator()(const Uuid& uuid) const noexcept;
};

} // namespace corvane
