#pragma once

// Reading CSS colour values into the text and highlight colours of an InlineStyle.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::markdown {

// What a colour value does to the inherited colour.
struct ColorChange {
    enum class Kind { noChange, clear, set };

    Kind kind = Kind::noChange;
    std::string value; // set only

    static ColorChange noChange() { return {}; }
    static ColorChange clear() { return {Kind::clear, {}}; }
    static ColorChange set(std::string value) { return {Kind::set, std::move(value)}; }

    // Applies the change to a colour field.
    void applyTo(std::optional<std::string>& field) const;

    bool operator==(const ColorChange&) const = default;
};

struct ParsedColor {
    int red = 0;
    int green = 0;
    int blue = 0;
    double alpha = 1;

    bool operator==(const ParsedColor&) const = default;
};

ColorChange cssTextColor(std::string_view value);
ColorChange cssBackgroundColor(std::string_view value);
// `value` must already be trimmed and lower-cased.
std::optional<ParsedColor> parseCSSColor(std::string_view value);
std::optional<int> colorChannel(std::string_view component);
std::string hexColor(int red, int green, int blue);
std::optional<std::string> sanitizedColorValue(std::string_view value);

} // namespace corvane::markdown
