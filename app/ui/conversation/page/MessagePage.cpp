#include "app/ui/conversation/page/MessagePage.h"

#include "core/render/AddressProbe.h"
#include "core/render/html/HtmlDocument.h"
#include "core/text/UnicodeText.h"

namespace corvane {

const std::string& messagePageRoot() {
    static const std::string root =
        std::string(messagePageScheme) + "://" + std::string(messagePageHost) + "/";
    return root;
}

bool dropAboutTargets(html::Document& document) {
    bool dropped = false;
    for (html::Node* element : document.allElements()) {
        for (const char* name : {"href", "xlink:href", "action", "formaction", "src"}) {
            const std::optional<std::string> value = element->attribute(name);
            if (value && addressProbe(*value).starts_with("about:")) {
                element->removeAttribute(name);
                dropped = true;
            }
        }
    }
    return dropped;
}

void insertContentPolicy(html::Document& document) {
    for (html::Node* meta : document.select("meta[http-equiv]")) {
        document.remove(*meta);
    }
    dropAboutTargets(document);
    html::Node* head = document.head();
    if (!head) {
        // The parser always supplies a head; without one there is nowhere safe to show anything.
        throw html::HtmlParseError();
    }
    document.prependHtml(*head, contentPolicyMeta);
}

std::string insertContentPolicy(std::string_view page) {
    try {
        html::Document document = html::Document::parse(page);
        insertContentPolicy(document);
        return document.outerHtml();
    } catch (const html::HtmlParseError&) {
        return "<!DOCTYPE html><html><head>" + std::string(contentPolicyMeta) + "</head><body></body></html>";
    }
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
