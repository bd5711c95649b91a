#include "core/text/FilenameSanitizer.h"

#include "core/platform/Utf8.h"
#include "core/text/UnicodeText.h"

#include <algorithm>

namespace corvane::FilenameSanitizer {
namespace {

bool isInvalid(char32_t c) {
    return c == U'/' || c == U':' || unicode::isNewline(c) || unicode::isControl(c);
}

std::string replacingInvalidCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : utf8::decode(text))
        utf8::append(out, isInvalid(c) ? U'-' : c);
    return out;
}

bool isTrimmed(char32_t c) {
    return c == U'-' || c == U' ' || unicode::isWhitespaceOrNewline(c);
}

// Longest extension (with its dot) that a cut keeps; anything longer is just part of the name.
constexpr std::size_t longestKeptExtension = 16;

std::string cutToComponentLimit(const std::string& name) {
    if (name.size() <= maximumComponentBytes)
        return name;
    std::string_view stem = name;
    std::string_view extension;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= longestKeptExtension) {
        stem = std::string_view(name).substr(0, dot);
        extension = std::string_view(name).substr(dot);
    }
    std::string kept = unicode::prefixWithinBytes(stem, maximumComponentBytes - extension.size());
    std::string trimmed = unicode::trim(kept, isTrimmed);
    return (trimmed.empty() ? kept : trimmed) + std::string(extension);
}

} // namespace

std::string sanitize(std::string_view text, std::string_view fallback) {
    // Letters, digits and underscores need none of the work below (Gmail ids are such).
    if (!text.empty() && text.size() <= maximumComponentBytes &&
        std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        }))
        return std::string(text);
    static const unicode::Regex whitespaceRun("\\s+");
    static const unicode::Regex spacedHyphen("\\s*-\\s*");
    static const unicode::Regex hyphenRun("-+");

    std::string result = replacingInvalidCharacters(unicode::nfc(text));
    result = whitespaceRun.replaceAll(result, " ");
    result = spacedHyphen.replaceAll(result, "-");
    result = hyphenRun.replaceAll(result, "-");
    result = unicode::trim(result, isTrimmed);
    if (result.find_first_not_of('.') == std::string::npos)
        return std::string(fallback);
    return cutToComponentLimit(result);
}

} // namespace corvane::FilenameSanitizer
