#pragma once

#include <string>

namespace corvane {

// Hands out bearer tokens (without the "Bearer " prefix) for an account. Blocking;
// failures are thrown as the implementation's own error type (OAuthError for the real service).
class OAuthTokenProviding {
public:
    virtual ~OAuthTokenProviding() = default;

    virtual std::string accessToken(const std::string& accountId) = 0;

    // The default ignores the flag; a provider that can refresh overrides it.
    virtual std::string accessToken(const std::string& accountId, bool forceRefresh) {
        (void)forceRefresh;
        return accessToken(accountId);
    }
};

} // namespace corvane
