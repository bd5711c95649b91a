#pragma once

#include "core/base/LoggableError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The failures of sign-in and tokens. what() is the text shown to the user; it never holds
// a token, a code or a secret.
class OAuthError : public CorvaneError, public LoggableError {
public:
    enum class Kind {
        notAuthorized,
        missingGmailReadAccess,
        clientUnavailable,
        authorizationDenied,
        tokenEndpointUnavailable,
        keyring,
        keyringLocked,
        missingRefreshToken,
        invalidTokenResponse,
        invalidIdToken,
        missingAccountEmail,
        noClient,
    };

    static OAuthError notAuthorized(std::string reference);
    static OAuthError missingGmailReadAccess(std::optional<std::string> email,
                                             std::vector<std::string> granted);
    static OAuthError clientUnavailable(std::string reference);
    static OAuthError authorizationDenied(std::string message);
    static OAuthError tokenEndpointUnavailable(int status);
    // A Secret Service failure; the status is the library's error code.
    static OAuthError keyring(std::int32_t status);
    // The keyring holds the tokens but stays locked: its unlock prompt was dismissed or could
    // not be shown.
    static OAuthError keyringLocked();
    static OAuthError missingRefreshToken();
    static OAuthError invalidTokenResponse();
    static OAuthError invalidIdToken();
    static OAuthError missingAccountEmail();
    static OAuthError noClient();

    Kind kind() const { return kind_; }
    // The token reference (notAuthorized, clientUnavailable) or the denial message.
    const std::string& text() const { return text_; }
    const std::optional<std::string>& email() const { return email_; }
    const std::vector<std::string>& granted() const { return granted_; }
    // The HTTP status (tokenEndpointUnavailable) or the keyring status.
    std::int32_t status() const { return status_; }

    bool operator==(const OAuthError& other) const;

private:
    OAuthError(Kind kind, std::string description);

    Kind kind_;
    std::string text_;
    std::optional<std::string> email_;
    std::vector<std::string> granted_;
    std::int32_t status_ = 0;
};

} // namespace corvane
