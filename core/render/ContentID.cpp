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

namespace {

bool startsWithContentIDScheme(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return false;
    return (text[at] == 'c' || text[at] == 'C') && (text[at + 1] == 'i' || text[at + 1] == 'I') &&
           (text[at + 2] == 'd' || text[at + 2] == 'D') && text[at + 3] == ':';
}

// One form: an opener ("[" or "!["), the alt up to the first "]", then `open` + "cid:" and an id
// up to the first `close`. Whatever fails once fails for every later start before the same
// "]", and a missing "]" or `close` ends the pass.
std::string
replacingReferences(std::string_view text, bool imageMarkRequired, char open, char close,
                    const std::function<std::string(const std::vector<std::string>& groups)>& transform) {
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    std::size_t scan = 0;
    const std::string_view opener = imageMarkRequired ? "![" : "[";
    for (std::size_t at = text.find(opener, scan); at != std::string_view::npos;
         at = text.find(opener, scan)) {
        const std::size_t bracket = at + opener.size() - 1;
        const std::size_t altEnd = text.find(']', bracket + 1);
        if (altEnd == std::string_view::npos)
            break;
        scan = altEnd + 1;
        if (altEnd + 1 >= text.size() || text[altEnd + 1] != open ||
            !startsWithContentIDScheme(text, altEnd + 2))
            continue;
        const std::size_t idStart = altEnd + 6;
        const std::size_t idEnd = text.find(close, idStart);
        if (idEnd == std::string_view::npos)
            break;
        if (idEnd == idStart)
            continue;
        const std::size_t start = !imageMarkRequired && at > from && text[at - 1] == '!' ? at - 1 : at;
        const std::vector<std::string> groups{std::string(text.substr(start, idEnd + 1 - start)),
                                              std::string(text.substr(bracket + 1, altEnd - bracket - 1)),
                                              std::string(text.substr(idStart, idEnd - idStart))};
        result.append(text.substr(from, start - from)).append(transform(groups));
        from = idEnd + 1;
        scan = from;
    }
    return result.append(text.substr(from));
}

} // namespace

std::string replacingContentIDImageReferences(
    std::string_view text,
    const std::function<std::string(const std::vector<std::string>& groups)>& transform) {
    const std::string referenced = replacingReferences(text, false, '[', ']', transform);
    return replacingReferences(referenced, true, '(', ')', transform);
}

} // namespace corvane
