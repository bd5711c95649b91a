#pragma once

#include <string>
#include <string_view>

// The fixed frame of every message page: where pages live, and the one content policy they carry.
namespace corvane {

// Pages are served by the application's own URL scheme under one host on a reserved domain,
// so a page and its relative links share an origin that leads nowhere outside Corvane.
inline constexpr std::string_view messagePageScheme = "corvane-page";
inline constexpr std::string_view messagePageHost = "message.corvane.invalid";
// "corvane-page://message.corvane.invalid/"
const std::string& messagePageRoot();

// Lets a page load nothing but inline styles and data: images and fonts.
inline constexpr std::string_view contentPolicyMeta =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'; font-src data:\">";

// The page with the policy right after its first head tag, or in front of it without one.
std::string insertContentPolicy(std::string_view page);

// The root followed by the relative path's non-empty pieces, each percent-encoded.
std::string messagePageBaseURL(std::string_view relativePath);

} // namespace corvane
