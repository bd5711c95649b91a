/*
 * Rewrites text and errors into forms fit for the log. scrub runs a table of regular expressions
 * over the text, each on the result of the one before, and then shortens addresses with a
 * hand-written scan that calls email. describe picks the wording for an error by its dynamic type,
 * and uses what() just for types marked as loggable, after scrubbing. The compiled table is the
 * one state shared between calls; it is built on first use and then read.
 */
#include "core/notify/LogRedaction.h"

#include "core/base/CancellationError.h"
#include "core/base/LoggableError.h"
#include "core/platform/Utf8.h"

#include <cxxabi.h>
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace corvane::LogRedaction {
namespace {

// A pattern and what replaces its matches; "$1" in the replacement stands for the first captured
// group, here the field name.
struct ScrubRule {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

std::unique_ptr<icu::RegexPattern> compile(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status)) {
        // The patterns are constants; a failure here is a programming error caught by the tests.
        std::abort();
    }
    return compiled;
}

#define CORVANE_TOKEN_FIELDS                                                                                 \
    "(access_token|refresh_token|id_token|code|code_verifier|client_secret|token|assertion)"

// Compiled once, on the first call; initialisation of a function-local static is thread-safe, and
// later calls share the constant patterns, each with a matcher of its own.
const std::array<ScrubRule, 7>& scrubTable() {
    static const std::array<ScrubRule, 7> table = [] {
        auto rule = [](const char* pattern, const char* replacement) {
            return ScrubRule{compile(pattern), icu::UnicodeString::fromUTF8(replacement)};
        };
        // The first two rules keep the field name and drop its value: "code=abc&state=1" becomes
        // "code=<redacted>&state=1", since the value ends at "&", white space or a quote. The
        // later ones recognise a credential by its own form, wherever it stands.
        return std::array<ScrubRule, 7>{
            rule("\"" CORVANE_TOKEN_FIELDS "\"\\s*:\\s*\"[^\"]*\"", "\"$1\": \"<redacted>\""),
            rule("\\b" CORVANE_TOKEN_FIELDS "=[^&\\s\"']+", "$1=<redacted>"),
            rule("(?i)\\bbearer\\s+[A-Za-z0-9._~+/=-]+", "Bearer <redacted>"),
            // Google's access tokens, refresh tokens, authorization codes and client secrets.
            rule("\\bya29\\.[A-Za-z0-9._-]+", "<redacted>"),
            rule("\\b1//[A-Za-z0-9._-]{10,}", "<redacted>"),
            rule("\\b4/0[A-Za-z0-9._-]{10,}", "<redacted>"),
            rule("\\bGOCSPX-[A-Za-z0-9_-]+", "<redacted>"),
        };
    }();
    return table;
}

#undef CORVANE_TOKEN_FIELDS

// ASCII only, whatever the process's locale says.
bool isLetterByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDomainByte(char c) {
    return isLetterByte(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool isLocalPartByte(char c) {
    return isDomainByte(c) || c == '_' || c == '%' || c == '+';
}

// The end of a domain right after an at sign, as `[A-Za-z0-9.-]+\.[A-Za-z]{2,}` matches it
// (greedy, giving back until a full stop with two letters follows); npos when it does not.
std::size_t domainEnd(std::string_view text, std::size_t start) {
    std::size_t runEnd = start;
    while (runEnd < text.size() && isDomainByte(text[runEnd]))
        ++runEnd;
    for (std::size_t dot = runEnd; dot-- > start + 1;) {
        if (text[dot] != '.')
            continue;
        std::size_t letters = dot + 1;
        while (letters < runEnd && isLetterByte(text[letters]))
            ++letters;
        if (letters - (dot + 1) >= 2)
            return letters;
    }
    return std::string_view::npos;
}

// Shortens every address `[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}`, leftmost first and
// without overlaps, as the regular expression would, but in one pass: matching the expression
// from every position of a long run of letters would take quadratic time.
std::string shortenEmails(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t copiedUpTo = 0;
    std::size_t searchFrom = 0;
    while (true) {
        std::size_t at = text.find('@', searchFrom);
        if (at == std::string_view::npos)
            break;
        std::size_t localStart = at;
        while (localStart > copiedUpTo && isLocalPartByte(text[localStart - 1]))
            --localStart;
        std::size_t end = localStart < at ? domainEnd(text, at + 1) : std::string_view::npos;
        if (end == std::string_view::npos) {
            // Moves the search on but leaves copiedUpTo alone, so the skipped text is still copied
            // later and can serve as the start of an address.
            searchFrom = at + 1;
            continue;
        }
        result.append(text.substr(copiedUpTo, localStart - copiedUpTo));
        result.append(email(text.substr(localStart, end - localStart)));
        copiedUpTo = searchFrom = end;
    }
    result.append(text.substr(copiedUpTo));
    return result;
}

// Length in bytes of the first grapheme of a non-empty text.
std::size_t firstGraphemeLength(std::string_view text) {
    auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    // Two ASCII bytes in a row are separate graphemes, except CR LF. A non-ASCII second byte may
    // begin a combining mark, so that case needs ICU.
    if (ascii(text[0]) && (text.size() == 1 || (ascii(text[1]) && !(text[0] == '\r' && text[1] == '\n')))) {
        return 1;
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Counts UTF-16 units, while the result counts UTF-8 bytes. For "e" with U+0301 the end is 2
    // but the length returned is 3, hence the conversion back below. The 1 stands when no iterator
    // could be made.
    int32_t end = 1;
    if (U_SUCCESS(status)) {
        characters->setText(unicode);
        end = characters->following(0);
        if (end == icu::BreakIterator::DONE)
            end = unicode.length();
    }
    std::string first;
    unicode.tempSubStringBetween(0, end).toUTF8String(first);
    // Invalid bytes were read as U+FFFD; fall back to the sanitised first character.
    return text.substr(0, first.size()) == first ? first.size() : 1;
}

std::string typeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns memory from malloc, so it is released with std::free, not delete.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

// The error's "domain and code": a system error's category and value, else its type's name.
std::string domainAndCode(const std::exception& error) {
    // ENOENT in the generic category gives "generic 2". The message text is left out: a
    // filesystem_error, which is a system_error too, can name paths in its what().
    if (auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return std::string(system->code().category().name()) + " " + std::to_string(system->code().value());
    }
    return typeName(error);
}

std::string domainAndCodeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return domainAndCode(e);
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

std::string scrub(std::string_view text) {
    try {
        icu::UnicodeString current =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
        for (const ScrubRule& rule : scrubTable()) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(rule.pattern->matcher(current, status));
            if (U_FAILURE(status))
                continue;
            // The matcher refers to current while it works, so the result goes into a separate
            // string and replaces current afterwards.
            icu::UnicodeString replaced = matcher->replaceAll(rule.replacement, status);
            if (U_SUCCESS(status))
                current = replaced;
        }
        std::string result;
        current.toUTF8String(result);
        return shortenEmails(result);
    } catch (...) {
        // Out of memory: say nothing rather than let the unscrubbed text through.
        return "<redacted>";
    }
}

std::string email(std::string_view address) {
    if (address.empty())
        return {};
    std::size_t at = address.rfind('@');
    if (at == std::string_view::npos || at == 0)
        return "…";
    // A character such as U+0600 joins with the one after it, so the first grapheme can take in
    // the at sign. The limit keeps that sign from appearing twice.
    std::size_t first = std::min(firstGraphemeLength(address), at);
    return utf8::sanitized(address.substr(0, first)) + "…" + utf8::sanitized(address.substr(at));
}

std::string shortId(std::string_view mappingId) {
    // Cuts by code point rather than by byte, so a multi-byte character is not split.
    std::u32string id = utf8::decode(mappingId);
    if (id.size() > 8)
        id.resize(8);
    return utf8::encode(id);
}

std::string folder(std::string_view mappingId) {
    return "folder " + shortId(mappingId);
}

// The order of the checks decides the result: a cancellation gives a fixed word even if it is
// loggable as well, and a wrapper gives way to the error inside it, at any depth.
std::string describe(const std::exception& error) {
    if (dynamic_cast<const CancellationError*>(&error))
        return "cancelled";
    if (auto* attributed = dynamic_cast<const AttributedError*>(&error))
        return describe(attributed->underlying());
    if (dynamic_cast<const LoggableError*>(&error))
        return scrub(error.what());
    std::string text = domainAndCode(error);
    // nested_ptr is null when the object was made with no exception being handled, and rethrowing
    // null is undefined. One level of nesting is reported, by type or code, without its message.
    if (auto* nested = dynamic_cast<const std::nested_exception*>(&error); nested && nested->nested_ptr()) {
        text += " (" + domainAndCodeOf(nested->nested_ptr()) + ")";
    }
    return text;
}

std::string describe(const std::exception_ptr& error) {
    if (!error)
        return "unknown error";
    // Rethrowing is the way to reach the object behind an exception_ptr and so choose by its type.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return "unknown error";
    }
}

} // namespace corvane::LogRedaction
