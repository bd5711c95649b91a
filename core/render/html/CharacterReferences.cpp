#include "core/render/html/CharacterReferences.h"

#include "core/platform/AsciiText.h"
#include "core/platform/Utf8.h"
#include "core/render/html/CharacterReferenceTable.h"

#include <unordered_map>

namespace corvane::html {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
// The longest name, its ";" included.
constexpr std::size_t longestName = 32;

bool isAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

const std::unordered_map<std::string_view, std::string_view>& referencesByName() {
    static const auto byName = [] {
        std::unordered_map<std::string_view, std::string_view> map;
        map.reserve(namedCharacterReferences.size());
        for (const auto& reference : namedCharacterReferences)
            map.emplace(reference.name, reference.characters);
        return map;
    }();
    return byName;
}

// What a numeric reference stands for: the Windows-1252 characters for the C1 controls that
// legacy pages meant by them, U+FFFD for what no text can hold.
char32_t referencedCodePoint(char32_t value) {
    static constexpr char32_t windows1252[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F)
        return windows1252[value - 0x80];
    return value;
}

// "&#...": how many bytes the reference takes (0 when it has no digits, and is then text).
std::size_t decodeNumeric(std::string_view text, std::size_t at, std::string& out) {
    std::size_t next = at + 2;
    const bool hex = next < text.size() && (text[next] == 'x' || text[next] == 'X');
    if (hex)
        ++next;
    const std::size_t digitsStart = next;
    char32_t value = 0;
    for (; next < text.size(); ++next) {
        const int digit = hex ? ascii::hexDigitValue(text[next])
                              : (text[next] >= '0' && text[next] <= '9' ? text[next] - '0' : -1);
        if (digit < 0)
            break;
        // Past the last code point it stays past it.
        value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(digit), 0x110000);
    }
    if (next == digitsStart)
        return 0;
    if (next < text.size() && text[next] == ';')
        ++next;
    utf8::append(out, referencedCodePoint(value));
    return next - at;
}

// "&name": how many bytes the reference takes (0 when no name matches, or when an attribute's
// value keeps it as text).
std::size_t decodeNamed(std::string_view text, std::size_t at, bool inAttribute, std::string& out) {
    std::size_t end = at + 1;
    while (end < text.size() && end - at - 1 < longestName && isAlphanumeric(text[end]))
        ++end;
    if (end < text.size() && text[end] == ';' && end - at - 1 < longestName)
        ++end;
    const auto& byName = referencesByName();
    for (std::size_t length = end - at - 1; length > 0; --length) {
        const std::string_view name = text.substr(at + 1, length);
        const auto found = byName.find(name);
        if (found == byName.end())
            continue;
        // For the sake of old pages' links, "&copy=1" in an attribute stays as written.
        const std::size_t after = at + 1 + length;
        if (inAttribute && name.back() != ';' && after < text.size() &&
            (text[after] == '=' || isAlphanumeric(text[after])))
            return 0;
        out += found->second;
        return 1 + length;
    }
    return 0;
}

} // namespace

void appendCharacters(std::string& out, std::string_view written, TextSource source) {
    const bool references = source == TextSource::data || source == TextSource::escapableRaw ||
                            source == TextSource::attributeValue;
    const bool keepsNul = source == TextSource::data || source == TextSource::cdata;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (c != '\r' && c != '\0' && (c != '&' || !references))
            continue;
        out.append(written, copied, i - copied);
        copied = i + 1;
        if (c == '\r') {
            out += '\n';
            if (i + 1 < written.size() && written[i + 1] == '\n')
                copied = ++i + 1;
        } else if (c == '\0') {
            if (keepsNul)
                out += '\0';
            else
                out += replacementCharacter;
        } else {
            const bool numeric = i + 1 < written.size() && written[i + 1] == '#';
            const std::size_t taken =
                numeric ? decodeNumeric(written, i, out)
                        : decodeNamed(written, i, source == TextSource::attributeValue, out);
            if (taken == 0) {
                out += '&';
            } else {
                i += taken - 1;
                copied = i + 1;
            }
        }
    }
    out.append(written, copied, written.size() - copied);
}

} // namespace corvane::html
