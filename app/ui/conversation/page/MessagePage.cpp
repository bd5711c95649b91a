#include "app/ui/conversation/page/MessagePage.h"

#include "core/text/UnicodeText.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace corvane {

const std::string& messagePageRoot() {
    static const std::string root =
        std::string(messagePageScheme) + "://" + std::string(messagePageHost) + "/";
    return root;
}

namespace {

// The end of the first `<head\b[^>]*>` (ignoring case), by bytes: pages run to megabytes and
// only the first tag matters.
std::optional<std::size_t> endOfFirstHeadTag(std::string_view page) {
    const auto isWordCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        if (at + 5 > page.size()) {
            break;
        }
        std::string name(page.substr(at + 1, 4));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name != "head" || (at + 5 < page.size() && isWordCharacter(page[at + 5]))) {
            continue;
        }
        const std::size_t close = page.find('>', at + 5);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        return close + 1;
    }
    return std::nullopt;
}

} // namespace

std::string insertContentPolicy(std::string_view page) {
    const std::optional<std::size_t> end = endOfFirstHeadTag(page);
    if (!end) {
        return std::string(contentPolicyMeta) + "\n" + std::string(page);
    }
    std::string result;
    result.reserve(page.size() + contentPolicyMeta.size() + 1);
    result.append(page.substr(0, *end)).append("\n").append(contentPolicyMeta).append(page.substr(*end));
    return result;
}

std::string messagePageBaseURL(std::string_view relativePath) {
    std::string url = messagePageRoot();
    bool first = true;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        const std::size_t slash = relativePath.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? relativePath.size() : slash;
        if (end > start) {
            if (!first) {
                url += '/';
            }
            std::string piece = unicode::percentEncodedPath(relativePath.substr(start, end - start));
            // A piece is one path component: its own slashes cannot occur, and "?" and "#" must not
            // start a query or fragment.
            std::string escaped;
            for (char c : piece) {
                if (c == '?') {
                    escaped += "%3F";
                } else if (c == '#') {
                    escaped += "%23";
                } else {
                    escaped += c;
                }
            }
            url += escaped;
            first = false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return url;
}

} // namespace corvane
