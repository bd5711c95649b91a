#include "core/platform/PercentDecoding.h"

#include "core/platform/AsciiText.h"

namespace corvane {

namespace {

enum class Malformed { keep, reject };

std::optional<std::string> decoded(std::string_view text, Malformed malformed) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%') {
            const int high = index + 2 < text.size() ? ascii::hexDigitValue(text[index + 1]) : -1;
            const int low = index + 2 < text.size() ? ascii::hexDigitValue(text[index + 2]) : -1;
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high * 16 + low);
                index += 2;
                continue;
            }
            if (malformed == Malformed::reject) {
                return std::nullopt;
            }
        }
        bytes += text[index];
    }
    return bytes;
}

} // namespace

std::string percentDecodedLeniently(std::string_view text) {
    return *decoded(text, Malformed::keep);
}

std::optional<std::string> percentDecodedStrictly(std::string_view text) {
    return decoded(text, Malformed::reject);
}

} // namespace corvane
