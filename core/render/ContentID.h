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

// The Content-ID image references of plain text, `[alt][cid:id]` and `![alt][cid:id]`, then
// `![alt](cid:id)` in what that gives, each replaced by `transform(groups)` with the groups
// {whole, alt, id} ("cid:" in any case; alt holds no "]", id no "]" or ")" and is not empty).
// Each form is one left-to-right pass: unmatched brackets never make it quadratic.
std::string replacingContentIDImageReferences(
    std::string_view text,
    const std::function<std::string(const std::vector<std::string>& groups)>& transform);

} // namespace corvane
