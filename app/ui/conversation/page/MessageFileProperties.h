#pragma once

#include <string>
#include <string_view>
#include <vector>

// The entries a message file carries about its email: front matter in Markdown, meta elements in HTML.
namespace corvane {

struct MessageFileProperty {
    std::string key;
    // Never empty, and no value is empty.
    std::vector<std::string> values;

    bool operator==(const MessageFileProperty&) const = default;
};

struct FrontMatterSplit {
    std::vector<std::string> lines;
    std::string body;
};

// The lines between a first "---" line and the next "---" line, and the rest; without a closing
// line there is no front matter and the whole text is the body.
FrontMatterSplit splitFrontMatter(std::string_view text);

// "key: value" lines and indented "- value" list items, in file order; a repeated key starts
// another property.
std::vector<MessageFileProperty> frontMatterProperties(const std::vector<std::string>& lines);
std::string unquoteFrontMatterValue(std::string_view value);

// `<meta name="…" content="…">` elements before the first "</head>"; repeated names collect values.
std::vector<MessageFileProperty> metaProperties(std::string_view html);
// Only &quot; &#39; &lt; &gt; and, last, &amp;.
std::string decodeBasicEntities(std::string_view text);

} // namespace corvane
