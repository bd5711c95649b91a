#pragma once

// The characters of text and attribute values as the tokenizer hands them to the tree builder:
// line breaks normalised, character references decoded where the tokenizer's state decodes them,
// and a NUL as that state leaves it.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::html {

// The tokenizer's state a run of characters was read in.
enum class TextSource : std::uint8_t {
    data,           // references decoded, NUL kept: the tree builder drops or replaces it
    escapableRaw,   // title and textarea: references decoded, NUL as U+FFFD
    raw,            // style, script, xmp, iframe, noembed, noframes, plaintext: NUL as U+FFFD
    cdata,          // CDATA sections: NUL kept
    attributeValue, // references decoded by the rules for attributes, NUL as U+FFFD
};

// Appends the characters of `written`: CR LF and a lone CR as LF, references decoded and NUL
// replaced as `source` says.
void appendCharacters(std::string& out, std::string_view written, TextSource source);

} // namespace corvane::html
