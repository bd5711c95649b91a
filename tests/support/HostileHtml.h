#pragma once

// Small mails that made the HTML parser build far more than their size: shared by the render
// tests and the benchmarks, with the fuzz seeds made of smaller copies.

#include <cstddef>
#include <string>

namespace corvane::testing_html {

inline std::string repeatedText(std::size_t times, const std::string& part) {
    std::string text;
    text.reserve(times * part.size());
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// `formatting` bold elements told apart by their attributes, left open, then `paragraphs`
// paragraphs: the parser opens every one of them again in each paragraph.
inline std::string reopenedFormatting(std::size_t formatting, std::size_t paragraphs) {
    std::string html = "<p>";
    for (std::size_t i = 0; i < formatting; ++i)
        html += "<b class=c" + std::to_string(i) + ">";
    return html + repeatedText(paragraphs, "<p>x");
}

// Cells outside any table, which the parser drops, each followed by `depth` divisions.
inline std::string strayCells(std::size_t cells, std::size_t depth) {
    return repeatedText(cells, "<td>" + repeatedText(depth, "<div>"));
}

// Unknown elements whose end tags close only the innermost unknown element.
inline std::string unknownEndTags(std::size_t times) {
    return repeatedText(times, "<t><u></t>");
}

// A few formatting elements with long attributes, reopened in paragraphs long enough to
// stay within the element budget: each copy repeats the attributes.
inline std::string reopenedAttributes(std::size_t attributeBytes, std::size_t paragraphs) {
    std::string html = "<p>";
    for (int i = 0; i < 3; ++i)
        html += "<b class=\"" + std::to_string(i) + std::string(attributeBytes, 'a') + "\">";
    return html + repeatedText(paragraphs, "<p>" + std::string(40, 'x'));
}

} // namespace corvane::testing_html
