#pragma once

#include <string>
#include <string_view>

namespace corvane::html {

// The text of `html` without its markup, in linear time whatever its nesting: character
// references decoded, script and style left out, a line break where a block starts or ends,
// and no more than one empty line in a row. What a message shows when there was no memory to
// parse it.
std::string flatText(std::string_view html);

} // namespace corvane::html
