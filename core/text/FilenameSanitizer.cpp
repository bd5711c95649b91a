#include "core/text/FilenameSanitizer.h"

#include "core/platform/Utf8.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <utility>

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

std::string cutToComponentLimit(std::string name) {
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

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The rules below for ASCII text, in one pass: every file name of a sync goes through here.
// Invalid characters become hyphens, so the only white space left is the space; a run of
// spaces and hyphens becomes one hyphen when it holds one, else one space.
std::string sanitizedAscii(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    bool inRun = false;
    bool runHasHyphen = false;
    const auto endRun = [&] {
        if (inRun) {
            result += runHasHyphen ? '-' : ' ';
        }
        inRun = false;
        runHasHyphen = false;
    };
    for (const char original : text) {
        const auto byte = static_cast<unsigned char>(original);
        const char c = byte < 0x20 || byte == 0x7F || original == '/' || original == ':' ? '-' : original;
        if (c == ' ' || c == '-') {
            inRun = true;
            runHasHyphen = runHasHyphen || c == '-';
            continue;
        }
        endRun();
        result += c;
    }
    endRun();
    const auto first = result.find_first_not_of("- ");
    if (first == std::string::npos) {
        return {};
    }
    result.erase(result.find_last_not_of("- ") + 1);
    result.erase(0, first);
    return result;
}

} // namespace

std::string sanitize(std::string_view text, std::string_view fallback) {
    if (isAscii(text)) {
        std::string result = sanitizedAscii(text);
        if (result.find_first_not_of('.') == std::string::npos)
            return std::string(fallback);
        return cutToComponentLimit(std::move(result));
    }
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
    return cutToComponentLimit(std::move(result));
}

} // namespace corvane::FilenameSanitizer
