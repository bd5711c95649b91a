#pragma once

#include <string>
#include <string_view>

namespace corvane::html {
class Document;
}

// The fixed frame of every message page: where pages live, and the one content policy they carry.
namespace corvane {

// Pages are served by the application's own URL scheme under one host on a reserved domain,
// so a page and its relative links share an origin that leads nowhere outside Corvane.
inline constexpr std::string_view messagePageScheme = "corvane-page";
inline constexpr std::string_view messagePageHost = "message.corvane.invalid";
// "corvane-page://message.corvane.invalid/"
const std::string& messagePageRoot();

// Lets a page load nothing but inline styles, data: fonts, and images as data: URLs or served by
// our own scheme (the page's own images, see PageImages).
inline constexpr std::string_view contentPolicyMeta =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: "
    "corvane-page:; style-src 'unsafe-inline'; font-src data:\">";

// Takes away every link, form target or source that leads to an `about:` page, which the
// engine would load in place of the message without asking; whether there was any.
bool dropAboutTargets(html::Document& document);

// The policy as the first element of the head the parser builds, whatever text precedes it
// (comments, stray tags, a second head): never placed by searching the text. Every other
// `http-equiv` element goes, and so do the `about:` targets (dropAboutTargets) and the comments
// outside the root element.
void insertContentPolicy(html::Document& document);
// The page parsed, given the policy and written out again. A page the parser cannot read
// becomes the policy alone: nothing of it is shown unprotected.
std::string insertContentPolicy(std::string_view page);

// The root followed by the relative path's non-empty pieces, each percent-encoded.
std::string messagePageBaseURL(std::string_view relativePath);

} // namespace corvane
