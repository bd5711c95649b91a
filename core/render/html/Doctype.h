#pragma once

// A document type declaration as the tokenizer reads it, and the mode it puts the document in.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::html {

struct Doctype {
    std::string name; // lower case
    std::optional<std::string> publicId;
    std::optional<std::string> systemId;
    bool forceQuirks = false;
};

// `declaration`: what stands between "<!" and the ">" (or the end of the text, when `unclosed`).
Doctype readDoctype(std::string_view declaration, bool unclosed);

enum class DocumentMode { noQuirks, limitedQuirks, quirks };

DocumentMode documentModeOf(const Doctype& doctype);

} // namespace corvane::html
