#include "core/render/markdown/CssColor.h"

#include "core/platform/AsciiText.h"
#include "core/platform/Utf8.h"
#include "core/render/markdown/MarkdownText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace corvane::markdown {

void ColorChange::applyTo(std::optional<std::string>& field) const {
    switch (kind) {
    case Kind::noChange:
        break;
    case Kind::clear:
        field.reset();
        break;
    case Kind::set:
        field = value;
        break;
    }
}

namespace {

const std::unordered_map<std::string_view, std::string_view>& namedColors() {
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"black", "#000000"},       {"white", "#ffffff"},        {"red", "#ff0000"},
        {"green", "#008000"},       {"blue", "#0000ff"},         {"yellow", "#ffff00"},
        {"orange", "#ffa500"},      {"purple", "#800080"},       {"gray", "#808080"},
        {"grey", "#808080"},        {"silver", "#c0c0c0"},       {"maroon", "#800000"},
        {"navy", "#000080"},        {"teal", "#008080"},         {"olive", "#808000"},
        {"lime", "#00ff00"},        {"aqua", "#00ffff"},         {"cyan", "#00ffff"},
        {"fuchsia", "#ff00ff"},     {"magenta", "#ff00ff"},      {"pink", "#ffc0cb"},
        {"brown", "#a52a2a"},       {"gold", "#ffd700"},         {"darkred", "#8b0000"},
        {"darkblue", "#00008b"},    {"darkgreen", "#006400"},    {"darkgray", "#a9a9a9"},
        {"darkgrey", "#a9a9a9"},    {"lightgray", "#d3d3d3"},    {"lightgrey", "#d3d3d3"},
        {"dimgray", "#696969"},     {"dimgrey", "#696969"},      {"darkorange", "#ff8c00"},
        {"crimson", "#dc143c"},     {"indigo", "#4b0082"},       {"violet", "#ee82ee"},
        {"orangered", "#ff4500"},   {"royalblue", "#4169e1"},    {"steelblue", "#4682b4"},
        {"forestgreen", "#228b22"}, {"firebrick", "#b22222"},    {"tomato", "#ff6347"},
        {"coral", "#ff7f50"},       {"salmon", "#fa8072"},       {"khaki", "#f0e68c"},
        {"lightyellow", "#ffffe0"}, {"lightblue", "#add8e6"},    {"lightgreen", "#90ee90"},
        {"darkviolet", "#9400d3"},  {"midnightblue", "#191970"}, {"slategray", "#708090"},
        {"slategrey", "#708090"},   {"seagreen", "#2e8b57"},
    };
    return table;
}

std::string normalised(std::string_view value) {
    return unicodeLowercased(trimWhitespaceAndNewlines(value));
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), value) != words.end();
}

std::optional<ParsedColor> parseHex(std::string_view value) {
    const bool hadHash = value.starts_with('#');
    if (hadHash)
        value.remove_prefix(1);
    if (!hadHash && value.size() != 6)
        return std::nullopt;
    if (value.size() > 8)
        return std::nullopt;
    std::string digits;
    for (char c : value) {
        if (ascii::hexDigitValue(c) < 0)
            return std::nullopt;
    }
    if (value.size() == 3 || value.size() == 4) {
        for (char c : value)
            digits.append(2, c);
    } else {
        digits = value;
    }
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    const auto pair = [&](std::size_t i) {
        return ascii::hexDigitValue(digits[i]) * 16 + ascii::hexDigitValue(digits[i + 1]);
    };
    ParsedColor color{pair(0), pair(2), pair(4), 1};
    if (digits.size() == 8)
        color.alpha = pair(6) / 255.0;
    return color;
}

std::optional<ParsedColor> parseRgb(std::string_view value) {
    const auto open = value.find('(');
    const auto close = value.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || open >= close) {
        return std::nullopt;
    }
    const std::string_view inner = value.substr(open + 1, close - open - 1);
    std::vector<std::string_view> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i == inner.size() || inner[i] == ',' || inner[i] == ' ' || inner[i] == '/') {
            if (i > start)
                components.push_back(inner.substr(start, i - start));
            start = i + 1;
            if (components.size() == 4)
                break;
        }
    }
    if (components.size() < 3)
        return std::nullopt;
    std::array<int, 3> channels{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto channel = colorChannel(components[i]);
        if (!channel)
            return std::nullopt;
        channels[i] = std::clamp(*channel, 0, 255);
    }
    ParsedColor color{channels[0], channels[1], channels[2], 1};
    if (components.size() >= 4) {
        std::string_view alpha = components[3];
        if (alpha.ends_with('%')) {
            alpha.remove_suffix(1);
            if (const auto number = parseDecimal(alpha))
                color.alpha = *number / 100;
        } else if (const auto number = parseDecimal(alpha)) {
            color.alpha = *number;
        }
    }
    return color;
}

// The first match of rgba?\([^)]*\) in the value.
std::optional<std::string_view> firstRgbFunction(std::string_view value) {
    for (std::size_t at = value.find("rgb"); at != std::string_view::npos; at = value.find("rgb", at + 1)) {
        std::size_t i = at + 3;
        if (i < value.size() && value[i] == 'a')
            ++i;
        if (i >= value.size() || value[i] != '(')
            continue;
        const auto close = value.find(')', i);
        if (close == std::string_view::npos)
            continue;
        return value.substr(at, close - at + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<int> colorChannel(std::string_view component) {
    double number = 0;
    if (component.ends_with('%')) {
        const auto parsed = parseDecimal(component.substr(0, component.size() - 1));
        if (!parsed)
            return std::nullopt;
        number = *parsed * 2.55;
    } else {
        const auto parsed = parseDecimal(component);
        if (!parsed)
            return std::nullopt;
        number = *parsed;
    }
    // Clamped before the conversion so huge values cannot overflow an int.
    return static_cast<int>(std::round(std::clamp(number, -1.0, 256.0)));
}

std::string hexColor(int red, int green, int blue) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "#";
    for (int channel : {red, green, blue}) {
        out += digits[(channel >> 4) & 0xF];
        out += digits[channel & 0xF];
    }
    return out;
}

std::optional<std::string> sanitizedColorValue(std::string_view value) {
    std::string out;
    std::size_t pos = 0;
    while (pos < value.size()) {
        const char32_t c = decodeAt(value, pos);
        static constexpr std::u32string_view kept = U"#(),.% -";
        if (isLetterMarkOrNumber(c) || kept.find(c) != std::u32string_view::npos)
            utf8::append(out, c);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<ParsedColor> parseCSSColor(std::string_view value) {
    const auto& names = namedColors();
    if (const auto named = names.find(value); named != names.end())
        return parseHex(named->second);
    if (value.starts_with("rgb"))
        return parseRgb(value);
    return parseHex(value);
}

ColorChange cssTextColor(std::string_view raw) {
    const std::string value = normalised(raw);
    if (isOneOf(value, {"", "inherit", "currentcolor", "unset", "revert", "revert-layer"})) {
        return ColorChange::noChange();
    }
    if (isOneOf(value, {"initial", "windowtext", "auto", "canvastext", "buttontext", "transparent"})) {
        return ColorChange::clear();
    }
    const auto color = parseCSSColor(value);
    if (!color) {
        const auto sanitized = sanitizedColorValue(value);
        return sanitized ? ColorChange::set(*sanitized) : ColorChange::noChange();
    }
    // Near-black text is the reader's default colour, not a colour worth keeping.
    if (color->alpha == 0 || std::max({color->red, color->green, color->blue}) < 69) {
        return ColorChange::clear();
    }
    return ColorChange::set(hexColor(color->red, color->green, color->blue));
}

ColorChange cssBackgroundColor(std::string_view raw) {
    const std::string value = normalised(raw);
    if (isOneOf(value, {"", "inherit", "unset", "revert", "revert-layer", "currentcolor"})) {
        return ColorChange::noChange();
    }
    if (isOneOf(value, {"initial", "none", "transparent", "window"}))
        return ColorChange::clear();

    std::optional<ParsedColor> candidate;
    if (const auto function = firstRgbFunction(value)) {
        candidate = parseCSSColor(*function);
    } else {
        std::size_t start = 0;
        while (start < value.size() && !candidate) {
            auto end = value.find(' ', start);
            if (end == std::string::npos)
                end = value.size();
            if (end > start)
                candidate = parseCSSColor(std::string_view(value).substr(start, end - start));
            start = end + 1;
        }
    }
    if (candidate) {
        const bool white = candidate->red == 255 && candidate->green == 255 && candidate->blue == 255;
        if (candidate->alpha == 0 || white)
            return ColorChange::clear();
        return ColorChange::set(hexColor(candidate->red, candidate->green, candidate->blue));
    }
    if (value.find(' ') == std::string::npos && value.find("url(") == std::string::npos) {
        const auto sanitized = sanitizedColorValue(value);
        return sanitized ? ColorChange::set(*sanitized) : ColorChange::noChange();
    }
    return ColorChange::clear();
}

} // namespace corvane::markdown
