#include "app/ui/kit/Colors.h"

#include "core/platform/AsciiText.h"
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
    return QColor::fromHsvF(static_cast<float>(hash % 360) / 360.0F, 0.62F, 0.72F);
}

std::optional<QColor> colorFromHex(std::string_view text) {
    while (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '#') {
        text.remove_suffix(1);
    }
    if (text.size() != 6) {
        return std::nullopt;
    }
    int channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int high = ascii::hexDigitValue(text[static_cast<std::size_t>(2 * i)]);
        const int low = ascii::hexDigitValue(text[static_cast<std::size_t>(2 * i + 1)]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        channels[i] = high * 16 + low;
    }
    return QColor(channels[0], channels[1], channels[2]);
}

} // namespace corvane
