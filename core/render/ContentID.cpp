#include "core/render/ContentID.h"

#include "core/text/UnicodeText.h"

#include <stdexcept>

namespace corvane {

std::string normalizeContentID(std::string_view contentID) {
    std::string text = unicode::trimWhitespaceAndNewlines(contentID);
    if (unicode::lowercased(text.substr(0, 4)) == "cid:")
        text.erase(0, 4);
    if (auto decoded = unicode::percentDecoded(text))
        text = std::move(*decoded);
    text = unicode::trim(text, [](char32_t c) { return c == U'<' || c == U'>' || c == U' '; });
    return unicode::lowercased(text);
}

std::string
replacingMatches(std::string_view text, std::string_view pattern,
                 const std::function<std::string(const std::vector<std::string>& groups)>& transform) {
    try {
        const unicode::Regex regex(pattern);
        return regex.replaceEach(text, transform);
    } catch (const std::invalid_argument&) {
        return std::string(text);
    }
}

} // namespace corvane
