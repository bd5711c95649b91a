#pragma once

// Character tests and small text operations of the converter, over UTF-8 text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::markdown {

bool isLetter(char32_t c);              // general category L
bool isNumber(char32_t c);              // general category N
bool isLetterMarkOrNumber(char32_t c);  // categories L, M, N
bool isUnicodeWhitespace(char32_t c);   // the White_Space property
bool isPunctuationOrSymbol(char32_t c); // categories P and S

// Decodes one scalar at `pos` (invalid bytes read as U+FFFD) and advances `pos`.
char32_t decodeAt(std::string_view text, std::size_t& pos);
// The scalar that ends just before `end`.
char32_t decodeBefore(std::string_view text, std::size_t end);

// Trimming without copying; the character sets are those of core/text/UnicodeText.h.
std::string_view trimWhitespaceAndNewlines(std::string_view text);
std::string_view trimWhitespace(std::string_view text);
std::string_view trimSpacesAndTabs(std::string_view text);
// The text without tabs and characters of the newline set.
std::string withoutNewlinesAndTabs(std::string_view text);
// Full Unicode lower-casing, with a fast path for ASCII text.
std::string unicodeLowercased(std::string_view text);

// Strict decimal number: optional sign, digits with an optional fraction, optional
// exponent; nothing before or after.
std::optional<double> parseDecimal(std::string_view text);
// Optional sign and digits only; nothing when it does not fit in an int.
std::optional<long long> parseInteger(std::string_view text);

// Grapheme clusters of a text, as views into it.
std::vector<std::string_view> graphemes(std::string_view text);
std::string_view firstGrapheme(std::string_view text);
std::string_view lastGrapheme(std::string_view text);
char32_t firstScalar(std::string_view text);

} // namespace corvane::markdown
