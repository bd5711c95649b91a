#include "core/text/UnicodeText.h"

#include "core/platform/PercentDecoding.h"
#include "core/platform/Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace corvane::unicode {
namespace {

icu::UnicodeString toIcu(std::string_view text) {
    // ICU replaces invalid sequences with U+FFFD, as utf8::decode does.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromIcu(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString source = toIcu(text);
    if (U_FAILURE(status))
        return fromIcu(source);
    icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status))
        return fromIcu(source);
    return fromIcu(result);
}

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c) {
    const auto category = u_charType(static_cast<UChar32>(c));
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

bool isWhitespace(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t c) {
    return isWhitespace(c) || isNewline(c);
}

std::string_view trimmedView(std::string_view text, bool (*trimmed)(char32_t)) {
    // Only the ends are decoded: bodies run to megabytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t begin = 0;
    int32_t end = static_cast<int32_t>(text.size());
    while (begin < end) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, end, c);
        if (!trimmed(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c)))
            break;
        begin = next;
    }
    while (end > begin) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (!trimmed(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c)))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string trim(std::string_view text, bool (*trimmed)(char32_t)) {
    if (!utf8::isValid(text))
        return std::string(trimmedView(utf8::sanitized(text), trimmed));
    return std::string(trimmedView(text, trimmed));
}

std::string lowercased(std::string_view text) {
    // Plain ASCII lower-cases byte by byte; sender names and label names mostly are.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lower(text);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return lower;
    }
    icu::UnicodeString source = toIcu(text);
    source.toLower(icu::Locale::getRoot());
    return fromIcu(source);
}

std::string percentEncodedPath(std::string_view text) {
    static constexpr std::string_view allowedPunctuation = "!$&'()*+,-./:;=@_~";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || allowedPunctuation.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    auto bytes = percentDecodedStrictly(text);
    if (!bytes || !utf8::isValid(*bytes))
        return std::nullopt;
    return bytes;
}

std::string prefixWithinBytes(std::string_view text, std::size_t limitBytes) {
    const std::string valid = utf8::sanitized(text);
    if (valid.size() <= limitBytes)
        return valid;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString source = toIcu(valid);
    if (U_FAILURE(status))
        return {};
    breaks->setText(source);
    std::string kept;
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        std::string cluster;
        source.tempSubStringBetween(start, end).toUTF8String(cluster);
        if (kept.size() + cluster.size() > limitBytes)
            break;
        kept += cluster;
    }
    return kept;
}

std::string shortenedName(std::string_view name, std::size_t limitCharacters) {
    const std::string valid = utf8::sanitized(name);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString source = toIcu(valid);
    if (U_FAILURE(status))
        return valid;
    breaks->setText(source);
    std::vector<int32_t> bounds{breaks->first()};
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next())
        bounds.push_back(end);
    const std::size_t characters = bounds.size() - 1;
    if (characters <= limitCharacters || limitCharacters < 3)
        return valid;
    // The end tells similar names apart ("Receipts 2025", "Receipts 2026"): keep a third of it.
    const std::size_t kept = limitCharacters - 1;
    const std::size_t tail = kept / 3;
    std::string shortened;
    source.tempSubStringBetween(0, bounds[kept - tail]).toUTF8String(shortened);
    shortened += "\u2026";
    source.tempSubStringBetween(bounds[characters - tail]).toUTF8String(shortened);
    return shortened;
}

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// ICU builds the tables every pattern shares (\s, \w, \b sets, the empty input text) on its first
// compile, behind a once-flag of its own whose fast path ThreadSanitizer cannot see, since ICU is
// not built with it. Making that first compile under our own once-flag lets the race detector see
// it ordered before every other thread's patterns.
void setUpSharedRegexTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern>(
            icu::RegexPattern::compile(icu::UnicodeString(u"\\s"), 0, parseError, status));
    });
}

} // namespace

Regex::Regex(std::string_view pattern, Options options) : compiled_(std::make_unique<Compiled>()) {
    setUpSharedRegexTables();
    uint32_t flags = 0;
    if (options == Options::caseInsensitive || options == Options::caseInsensitiveDotAll)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options == Options::dotAll || options == Options::caseInsensitiveDotAll)
        flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    compiled_->pattern.reset(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
    if (U_FAILURE(status))
        throw std::invalid_argument("invalid regular expression: " + std::string(pattern));
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(source, status));
    if (U_FAILURE(status))
        return utf8::sanitized(text);
    icu::UnicodeString result = matcher->replaceAll(toIcu(replacement), status);
    if (U_FAILURE(status))
        return utf8::sanitized(text);
    return fromIcu(result);
}

std::string
Regex::replaceEach(std::string_view text,
                   const std::function<std::string(const std::vector<std::string>&)>& transform) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(source, status));
    if (U_FAILURE(status))
        return utf8::sanitized(text);
    std::string out;
    int32_t previousEnd = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        out += fromIcu(source.tempSubStringBetween(previousEnd, start));
        std::vector<std::string> groups;
        for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
            const int32_t groupStart = matcher->start(group, status);
            groups.push_back(groupStart < 0 ? std::string()
                                            : fromIcu(source.tempSubStringBetween(
                                                  groupStart, matcher->end(group, status))));
        }
        out += transform(groups);
        previousEnd = end;
    }
    if (U_FAILURE(status))
        return utf8::sanitized(text);
    out += fromIcu(source.tempSubStringBetween(previousEnd));
    return out;
}

bool Regex::search(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(source, status));
    if (U_FAILURE(status))
        return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

bool Regex::matches(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(source, status));
    if (U_FAILURE(status))
        return false;
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

} // namespace corvane::unicode
