#include "app/ui/conversation/page/ShownPart.h"

namespace corvane {

std::string_view shownPartOf(std::string_view text) {
    if (text.size() <= shownBodyBytes) {
        return text;
    }
    std::string_view part = text.substr(0, shownBodyBytes);
    constexpr std::size_t searched = 64 * 1024;
    if (const std::size_t lineEnd = part.rfind('\n');
        lineEnd != std::string_view::npos && lineEnd + searched >= part.size()) {
        return part.substr(0, lineEnd + 1);
    }
    // Without a line break nearby: before the character that the limit would split.
    std::size_t end = part.size();
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return part.substr(0, end);
}

} // namespace corvane
