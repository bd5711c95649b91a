#include "core/render/markdown/MarkdownText.h"

#include "core/platform/AsciiText.h"
#include "core/platform/Utf8.h"
#include "core/text/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace corvane::markdown {

namespace {

int32_t categoryMask(char32_t c) {
    return U_GET_GC_MASK(static_cast<UChar32>(c));
}

} // namespace

bool isLetter(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return (categoryMask(c) & U_GC_L_MASK) != 0;
}

bool isNumber(char32_t c) {
    if (c < 0x80)
        return c >= '0' && c <= '9';
    return (categoryMask(c) & U_GC_N_MASK) != 0;
}

bool isLetterMarkOrNumber(char32_t c) {
    if (c < 0x80)
        return isLetter(c) || isNumber(c);
    return (categoryMask(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isUnicodeWhitespace(char32_t c) {
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isPunctuationOrSymbol(char32_t c) {
    return (categoryMask(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

char32_t decodeAt(std::string_view text, std::size_t& pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        ++pos;
        return byte;
    }
    int32_t index = static_cast<int32_t>(pos);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), c);
    pos = static_cast<std::size_t>(index);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

char32_t decodeBefore(std::string_view text, std::size_t end) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80)
        return byte;
    int32_t index = static_cast<int32_t>(end);
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, index, c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    return unicode::trimmedView(text, unicode::isWhitespaceOrNewline);
}

std::string_view trimWhitespace(std::string_view text) {
    return unicode::trimmedView(text, unicode::isWhitespace);
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    return unicode::trimmedView(text, [](char32_t c) { return c == U' ' || c == U'\t'; });
}

std::string withoutNewlinesAndTabs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = decodeAt(text, pos);
        if (c != '\t' && !unicode::isNewline(c))
            out.append(text.substr(start, pos - start));
    }
    return out;
}

std::string unicodeLowercased(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return ascii::lowercased(text);
    return unicode::lowercased(text);
}

std::optional<double> parseDecimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // strtod saturates out-of-range values to infinity or zero instead of failing.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

std::optional<long long> parseInteger(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        const int digit = text[i] - '0';
        if (value > (LLONG_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

namespace {

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// One character iterator per thread: creating it is far costlier than re-targeting it.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return iterator.get();
}

} // namespace

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    if (isAscii(text)) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                out.push_back(text.substr(i, 2));
                ++i;
            } else {
                out.push_back(text.substr(i, 1));
            }
        }
        return out;
    }
    icu::BreakIterator* iterator = characterIterator();
    if (iterator == nullptr || !utf8::isValid(text)) {
        // Invalid UTF-8 is rare enough to take the scalar-per-character path.
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t start = pos;
            decodeAt(text, pos);
            out.push_back(text.substr(start, pos - start));
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        return {text};
    iterator->setText(utext, status);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    utext_close(utext);
    return out;
}

std::string_view firstGrapheme(std::string_view text) {
    if (text.empty())
        return text;
    if (static_cast<unsigned char>(text[0]) < 0x80 &&
        (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80)) {
        return text.substr(0, text[0] == '\r' && text.size() > 1 && text[1] == '\n' ? 2 : 1);
    }
    return graphemes(text.substr(0, std::min<std::size_t>(text.size(), 64))).front();
}

std::string_view lastGrapheme(std::string_view text) {
    if (text.empty())
        return text;
    const std::size_t n = text.size();
    if (static_cast<unsigned char>(text[n - 1]) < 0x80 &&
        (n == 1 || static_cast<unsigned char>(text[n - 2]) < 0x80)) {
        return text.substr(n - (text[n - 1] == '\n' && n > 1 && text[n - 2] == '\r' ? 2 : 1));
    }
    std::size_t from = n > 64 ? n - 64 : 0;
    while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
        --from;
    return graphemes(text.substr(from)).back();
}

char32_t firstScalar(std::string_view text) {
    std::size_t pos = 0;
    return text.empty() ? U'\0' : decodeAt(text, pos);
}

} // namespace corvane::markdown
