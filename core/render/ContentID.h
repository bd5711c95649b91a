#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The key form of a Content-ID, the same for a part's Content-ID header ("<Image1.PNG>")
// and an image source that refers to it ("cid:image1%2Epng"): "image1.png".
std::string normalizeContentID(std::string_view contentID);

// Every match of `pattern` (ICU syntax, no options) replaced by `transform` of its capture
// groups (index 0 the whole match; a group that took no part is empty). Matches are taken
// left to right without overlap. A pattern that does not compile leaves the text unchanged.
std::string
replacingMatches(std::string_view text, std::string_view pattern,
                 const std::function<std::string(const std::vector<std::string>& groups)>& transform);

} // namespace corvane
