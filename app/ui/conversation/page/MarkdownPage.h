#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The body's HTML through cmark-gfm (raw HTML kept, GitHub extensions on), with the elements that
// could change where the page loads from or what it connects to (`<link>`, `<meta>`, `<base>`)
// turned into text. Escaped text in <pre> when cmark-gfm gives nothing.
std::string renderMarkdown(std::string_view body);

// A page of the HTML's text, escaped in <pre>, for HTML whose tree was refused the memory it asked for.
std::string textPage(std::string_view html);

// The Markdown page around rendered body HTML: document type, charset, the content policy and
// the message stylesheet.
std::string markdownPage(std::string_view bodyHTML);

} // namespace corvane
