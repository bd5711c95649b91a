#include "core/render/UnicodeText.h"

#include "core/platform/Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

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
    if (U_FAILURE(status)) return fromIcu(source);
    icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return fromIcu(source);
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

bool isWhitespaceOrNewline(char32_t c) { return isWhitespace(c) || isNewline(c); }

std::string trim(std::string_view text, bool (*trimmed)(char32_t)) {
    const std::u32string scalars = utf8::decode(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (begin < end && trimmed(scalars[begin])) ++begin;
    while (end > begin && trimmed(scalars[end - 1])) --end;
    if (begin == 0 && end == scalars.size() && utf8::isValid(text)) return std::string(text);
    return utf8::encode(std::u32string_view(scalars).substr(begin, end - begin));
}

std::string prefixWithinBytes(std::string_view text, std::size_t limitBytes) {
    const std::string valid = utf8::sanitized(text);
    if (valid.size() <= limitBytes) return valid;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString source = toIcu(valid);
    if (U_FAILURE(status)) return {};
    breaks->setText(source);
    std::string kept;
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        std::string cluster;
        source.tempSubStringBetween(start, end).toUTF8String(cluster);
        if (kept.size() + cluster.size() > limitBytes) break;
        kept += cluster;
    }
    return kept;
}

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern, Options options) : compiled_(std::make_unique<Compiled>()) {
    uint32_t flags = 0;
    if (options == Options::caseInsensitive || options == Options::caseInsensitiveDotAll)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options == Options::dotAll || options == Options::caseInsensitiveDotAll) flags |= UREGEX_DOTALL;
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
    if (U_FAILURE(status)) return utf8::sanitized(text);
    icu::UnicodeString result = matcher->replaceAll(toIcu(replacement), status);
    if (U_FAILURE(status)) return utf8::sanitized(text);
    return fromIcu(result);
}

bool Regex::search(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(source, status));
    if (U_FAILURE(status)) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

bool Regex::matches(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(source, status));
    if (U_FAILURE(status)) return false;
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

} // namespace corvane::unicode
