#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The window's colours for a message page, as CSS colours ("#1e1e1e"): without them the web
// engine draws its own light defaults, black text on a dark window.
struct PageColors {
    bool dark = false;
    std::string text;
    std::string background;
    std::string link;

    bool operator==(const PageColors&) const = default;
};

// Corvane's own page (a Markdown message): the colours go after its stylesheet, before the
// first "</head>", so they win over its defaults.
std::string withPageColorsForOwnPage(std::string_view page, const PageColors& colors);

// A message's own HTML: the colours go before anything of the message (right after the
// content policy, or in front), so the message's own styles still win where it sets any.
std::string withPageColorsForMessageHTML(std::string_view page, const PageColors& colors);

} // namespace corvane
