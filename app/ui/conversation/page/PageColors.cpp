#include "app/ui/conversation/page/PageColors.h"

#include "app/ui/conversation/page/MessagePage.h"

namespace corvane {

namespace {

// Only "#" and hexadecimal digits may reach the style sheet.
std::string cssColor(const std::string& color) {
    if (color.size() != 7 || color[0] != '#') {
        return "initial";
    }
    for (std::size_t index = 1; index < color.size(); ++index) {
        const char c = color[index];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return "initial";
        }
    }
    return color;
}

std::string style(const PageColors& colors, bool withBackground) {
    std::string css = "<style>:root { color-scheme: ";
    css += colors.dark ? "dark" : "light";
    css += "; } html, body { color: " + cssColor(colors.text) + "; }";
    if (withBackground) {
        css += " html { background: " + cssColor(colors.background) + "; }";
    }
    css += " a, a:visited { color: " + cssColor(colors.link) + "; }</style>";
    return css;
}

} // namespace

std::string withPageColorsForOwnPage(std::string_view page, const PageColors& colors) {
    std::string result(page);
    const std::size_t head = result.find("</head>");
    result.insert(head == std::string::npos ? 0 : head, style(colors, false));
    return result;
}

std::string withPageColorsForMessageHTML(std::string_view page, const PageColors& colors) {
    std::string result(page);
    const std::size_t policy = result.find(contentPolicyMeta);
    result.insert(policy == std::string::npos ? 0 : policy + contentPolicyMeta.size(), style(colors, true));
    return result;
}

} // namespace corvane
