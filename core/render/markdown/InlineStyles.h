#pragma once

// Inline CSS of `style` attributes: declarations, hidden elements, their effect on the
// inherited style, and element sizes.

#include "core/render/markdown/MarkdownModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane::markdown {

// Property name (lower case) to value (trimmed, "!important" removed).
using Declarations = std::unordered_map<std::string, std::string>;

Declarations parseStyleDeclarations(std::string_view styleAttribute);

bool isHidden(const Declarations& style, bool hasHiddenAttribute);

void applyDeclarations(const Declarations& declarations, InlineStyle& style, bool skipBackground);

std::optional<double> cssNumber(std::string_view value);

// Pixels from the declaration `name`, then "max-" + name, then the attribute's value.
std::optional<double> dimension(const Declarations& style, std::string_view name,
                                std::string_view attributeValue);

} // namespace corvane::markdown
