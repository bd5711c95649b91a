#pragma once

#include <string>
#include <string_view>

// Character references for text written into HTML.
namespace corvane {

struct HtmlEscapes {
    bool doubleQuote = true;   // needed inside a quoted attribute value
    bool noBreakSpace = false; // U+00A0 as "&nbsp;", as the HTML serialisation writes it
};

// Appends the text with "&", "<" and ">" as character references, and the double quote and the
// no-break space as `escapes` asks. Other bytes, invalid UTF-8 included, are copied as they are.
void appendEscapedHTML(std::string& out, std::string_view text, HtmlEscapes escapes = {});

// "&", "<", ">" and the double quote as character references: safe as text and as a quoted
// attribute value.
std::string escapeHTML(std::string_view text);

} // namespace corvane
