#pragma once

#include "core/render/html/HtmlDocument.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::html {

// The selector subset the document layer supports: "tag", "*", "tag[attr]",
// "[attr=value]" (quoted or not), any number of attribute tests, comma lists.
class SelectorList {
public:
    // Throws std::invalid_argument for a selector outside that subset.
    explicit SelectorList(std::string_view text);

    bool matches(const Node& element) const;

private:
    struct AttributeTest {
        std::string name;
        std::optional<std::string> value;
    };
    struct Compound {
        std::string tag; // lower case; empty for "*" or none
        std::vector<AttributeTest> attributes;
    };
    std::vector<Compound> compounds_;
};

} // namespace corvane::html
