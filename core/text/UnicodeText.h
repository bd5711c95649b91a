#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text operations of message rendering, all through ICU so that every
// file agrees on what a character, a line end and white space are.
namespace corvane::unicode {

// Unicode normalisation form C (canonical composition). Invalid UTF-8 becomes U+FFFD.
std::string nfc(std::string_view text);

// The newline set: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t c);
// The control-character set: general categories Cc and Cf.
bool isControl(char32_t c);
// The whitespace set: category Zs and the tab.
bool isWhitespace(char32_t c);
bool isWhitespaceOrNewline(char32_t c);

// The text without leading and trailing scalars for which `trimmed` holds, as a view into it;
// invalid bytes read as U+FFFD and stay as they are.
std::string_view trimmedView(std::string_view text, bool (*trimmed)(char32_t));
// The same as a copy in which invalid sequences have become U+FFFD.
std::string trim(std::string_view text, bool (*trimmed)(char32_t));
inline std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trim(text, isWhitespaceOrNewline);
}

// Full Unicode lower-casing (root locale).
std::string lowercased(std::string_view text);

// Percent-encodes every byte outside the set a URL path may hold unescaped (letters,
// digits and "!$&'()*+,-./:;=@_~"); non-ASCII characters go as their UTF-8 bytes.
std::string percentEncodedPath(std::string_view text);
// Decodes "%XX" escapes; nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

// Whole extended grapheme clusters from the start of the text, as long as their UTF-8
// length stays within `limitBytes`; a character is never split.
std::string prefixWithinBytes(std::string_view text, std::size_t limitBytes);

// A name to be shown inside a sentence (a dialog's question): whole when it has at most
// `limitCharacters` grapheme clusters, else its start and end around "…", that long in all.
// 48 fit one line of a dialog.
std::string shortenedName(std::string_view name, std::size_t limitCharacters = 48);

// A compiled ICU regular expression (look-behind, \s, \p{..} and the rest of ICU syntax).
// Safe to share between threads: every operation uses its own matcher.
class Regex {
public:
    enum class Options { none, caseInsensitive, dotAll, caseInsensitiveDotAll };

    explicit Regex(std::string_view pattern, Options options = Options::none);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // Every match replaced; `replacement` uses ICU's "$1" group references.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    // Every match replaced by `transform` of its groups (0 the whole match; a group
    // that took no part is empty), matches found left to right without overlap.
    std::string
    replaceEach(std::string_view text,
                const std::function<std::string(const std::vector<std::string>&)>& transform) const;
    bool search(std::string_view text) const;
    // Whether the whole text matches.
    bool matches(std::string_view text) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace corvane::unicode
