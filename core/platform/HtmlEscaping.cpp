#include "core/platform/HtmlEscaping.h"

namespace corvane {

namespace {

constexpr std::string_view noBreakSpace = "\xC2\xA0";

} // namespace

void appendEscapedHTML(std::string& out, std::string_view text, HtmlEscapes escapes) {
    // Runs without a character to escape are copied whole; 0xC2 may start a no-break space.
    static constexpr std::string_view specials[2][2] = {{"&<>", "&<>\xC2"}, {"&<>\"", "&<>\"\xC2"}};
    const std::string_view special = specials[escapes.doubleQuote][escapes.noBreakSpace];
    std::size_t start = 0;
    while (true) {
        const std::size_t i = text.find_first_of(special, start);
        out.append(text.substr(start, i == std::string_view::npos ? std::string_view::npos : i - start));
        if (i == std::string_view::npos)
            return;
        start = i + 1;
        switch (text[i]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            if (text.substr(i, 2) == noBreakSpace) {
                out += "&nbsp;";
                start = i + 2;
            } else {
                out += text[i];
            }
        }
    }
}

std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapedHTML(out, text);
    return out;
}

} // namespace corvane
