/*
 * Hashes a text's code points and uses the result as the hue of a colour with fixed saturation and
 * brightness.
 */
#include "app/ui/rules/AccountColor.h"

#include "core/platform/Utf8.h"

namespace corvane {

std::uint32_t fnv1aHash(std::uint32_t start, std::string_view utf8) {
    std::uint32_t hash = start;
    for (const char32_t scalar : utf8::decode(utf8)) {
        hash ^= static_cast<std::uint32_t>(scalar);
        hash *= 16777619U;
    }
    return hash;
}

QColor accountColor(std::string_view text) {
    const std::uint32_t hash = fnv1aHash(fnv1aOffsetBasis, text);
    // The remainder is the hue in degrees: a hash of 725 gives 5.
    return QColor::fromHsvF(static_cast<float>(hash % 360) / 360.0F, 0.62F, 0.72F);
}

} // namespace corvane
