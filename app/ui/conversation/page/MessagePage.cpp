#include "app/ui/conversation/page/MessagePage.h"

#include "core/text/UnicodeText.h"

namespace corvane {

const std::string& messagePageRoot() {
    static const std::string root = std::string(messagePageScheme) + "://" + std::string(messagePageHost) + "/";
    return root;
}

std::string insertContentPolicy(std::string_view page) {
    static const unicode::Regex headTag(R"(<head\b[^>]*>)", unicode::Regex::Options::caseInsensitive);
    bool inserted = false;
    std::string result = headTag.replaceEach(page, [&](const std::vector<std::string>& groups) {
        if (inserted) {
            return groups[0];
        }
        inserted = true;
        return groups[0] + "\n" + std::string(contentPolicyMeta);
    });
    if (!inserted) {
        return std::string(contentPolicyMeta) + "\n" + std::string(page);
    }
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
