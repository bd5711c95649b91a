#pragma once

#include "core/auth/GoogleOAuthConfiguration.h"

#include <optional>
#include <string>

namespace corvane {

// What the browser is sent to Google with at the start of a sign-in.
struct GoogleAuthorizationRequest {
    GoogleOAuthConfiguration configuration;
    std::string redirectURI;
    std::string codeChallenge;
    std::string state;
    std::optional<std::string> loginHint;

    // The authorization endpoint with its query replaced by the request's items.
    std::string url() const;

    bool operator==(const GoogleAuthorizationRequest&) const = default;
};

} // namespace corvane
