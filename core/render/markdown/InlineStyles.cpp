#include "core/render/markdown/InlineStyles.h"

#include "core/platform/AsciiText.h"
#include "core/render/markdown/CssColor.h"
#include "core/render/markdown/MarkdownText.h"

namespace corvane::markdown {

namespace {

const std::string* find(const Declarations& declarations, const std::string& name) {
    const auto found = declarations.find(name);
    return found == declarations.end() ? nullptr : &found->second;
}

std::optional<std::string> lowered(const Declarations& declarations, const std::string& name) {
    const std::string* value = find(declarations, name);
    if (value == nullptr)
        return std::nullopt;
    return unicodeLowercased(*value);
}

bool isZero(const Declarations& declarations, const std::string& name) {
    const std::string* value = find(declarations, name);
    if (value == nullptr)
        return false;
    const auto number = cssNumber(*value);
    return number && *number == 0;
}

} // namespace

Declarations parseStyleDeclarations(std::string_view attribute) {
    Declarations declarations;
    std::size_t start = 0;
    while (start <= attribute.size()) {
        auto end = attribute.find(';', start);
        if (end == std::string_view::npos)
            end = attribute.size();
        const std::string_view piece = attribute.substr(start, end - start);
        start = end + 1;
        const auto colon = piece.find(':');
        if (piece.empty() || colon == std::string_view::npos)
            continue;
        std::string name = unicodeLowercased(trimWhitespaceAndNewlines(piece.substr(0, colon)));
        std::string value(trimWhitespaceAndNewlines(piece.substr(colon + 1)));
        const std::string lowerValue = ascii::lowercased(value);
        if (const auto important = lowerValue.find("!important"); important != std::string::npos) {
            value.erase(important, 10);
            value = std::string(trimSpacesAndTabs(value));
        }
        if (!name.empty())
            declarations.insert_or_assign(std::move(name), std::move(value));
    }
    return declarations;
}

std::optional<double> cssNumber(std::string_view raw) {
    const std::string value = unicodeLowercased(trimSpacesAndTabs(raw));
    std::size_t pos = 0;
    std::size_t prefixEnd = 0;
    while (pos < value.size()) {
        const char32_t c = decodeAt(value, pos);
        if (!(isNumber(c) || c == '.' || c == '-'))
            break;
        prefixEnd = pos;
    }
    if (prefixEnd == 0)
        return std::nullopt;
    pos = prefixEnd;
    while (pos < value.size()) {
        const char32_t c = decodeAt(value, pos);
        if (!(isLetter(c) || c == '%'))
            return std::nullopt;
    }
    return parseDecimal(std::string_view(value).substr(0, prefixEnd));
}

bool isHidden(const Declarations& style, bool hasHiddenAttribute) {
    if (hasHiddenAttribute)
        return true;
    if (style.empty())
        return false;
    if (lowered(style, "display") == "none")
        return true;
    if (lowered(style, "visibility") == "hidden")
        return true;
    if (lowered(style, "mso-hide") == "all")
        return true;
    if (isZero(style, "opacity"))
        return true;
    const bool overflowHidden =
        lowered(style, "overflow") == "hidden" || lowered(style, "overflow-y") == "hidden";
    return overflowHidden && (isZero(style, "height") || isZero(style, "max-height"));
}

void applyDeclarations(const Declarations& declarations, InlineStyle& style, bool skipBackground) {
    if (declarations.empty())
        return;
    if (const auto weight = lowered(declarations, "font-weight")) {
        if (*weight == "bold" || *weight == "bolder") {
            style.bold = true;
        } else if (*weight == "normal" || *weight == "lighter") {
            style.bold = false;
        } else if (const auto number = parseInteger(*weight)) {
            style.bold = *number >= 600;
        }
    }
    if (const auto fontStyle = lowered(declarations, "font-style")) {
        if (fontStyle->starts_with("italic") || fontStyle->starts_with("oblique")) {
            style.italic = true;
        } else if (*fontStyle == "normal") {
            style.italic = false;
        }
    }
    for (const char* property : {"text-decoration", "text-decoration-line"}) {
        const auto decoration = lowered(declarations, property);
        if (!decoration)
            continue;
        if (decoration->find("line-through") != std::string::npos)
            style.strike = true;
        if (decoration->find("underline") != std::string::npos)
            style.underline = true;
        if (decoration->starts_with("none"))
            style.strike = style.underline = false;
    }
    if (const auto align = lowered(declarations, "vertical-align")) {
        if (*align == "super")
            style.superscripted = true;
        if (*align == "sub")
            style.subscripted = true;
    }
    if (const std::string* color = find(declarations, "color"))
        cssTextColor(*color).applyTo(style.color);
    if (!skipBackground) {
        const std::string* background = find(declarations, "background-color");
        if (background == nullptr)
            background = find(declarations, "background");
        if (background != nullptr)
            cssBackgroundColor(*background).applyTo(style.background);
    }
}

std::optional<double> dimension(const Declarations& style, std::string_view name,
                                std::string_view attributeValue) {
    const std::string key(name);
    const std::string* fromStyle = find(style, key);
    const std::string* fromMax = find(style, "max-" + key);
    for (std::string_view source :
         {fromStyle ? std::string_view(*fromStyle) : std::string_view(),
          fromMax ? std::string_view(*fromMax) : std::string_view(), attributeValue}) {
        std::string text = unicodeLowercased(trimSpacesAndTabs(source));
        if (text.empty())
            continue;
        if (text.ends_with("px")) {
            text.resize(text.size() - 2);
            text = std::string(trimSpacesAndTabs(text));
        }
        if (const auto number = parseDecimal(text))
            return number;
    }
    return std::nullopt;
}

} // namespace corvane::markdown
