#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The text as one single-quoted shell word: each ' becomes '\'' inside the quotes.
std::string shellQuoted(std::string_view text);

// Every occurrence of `placeholder` in `text` replaced by `replacement`.
std::string replacingAll(std::string_view text, std::string_view placeholder, std::string_view replacement);

} // namespace corvane
