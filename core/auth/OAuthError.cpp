#include "core/auth/OAuthError.h"

#include <utility>

namespace corvane {

namespace {

// Users know an account by its address, not by the store key that wraps it.
std::string accountName(const std::string& reference) {
    constexpr std::string_view prefix = "google:";
    if (reference.starts_with(prefix)) {
        return reference.substr(prefix.size());
    }
    return reference;
}

// The redirect's error codes a person meets, in words; any other code is shown as it came.
std::string denialInWords(const std::string& message) {
    if (message == "access_denied") {
        return "access to Gmail was not allowed in the browser. To add the account, sign in again and "
               "allow Corvane to read your mail";
    }
    if (message == "server_error" || message == "temporarily_unavailable") {
        return "Google could not complete the sign-in just now. Try again in a few minutes";
    }
    return message;
}

} // namespace

OAuthError::OAuthError(Kind kind, std::string description)
    : CorvaneError(std::move(description)), kind_(kind) {}

OAuthError OAuthError::notAuthorized(std::string reference) {
    OAuthError error(Kind::notAuthorized,
                     "Corvane is signed out of " + accountName(reference) + ". Reconnect the account.");
    error.text_ = std::move(reference);
    return error;
}

OAuthError OAuthError::missingGmailReadAccess(std::optional<std::string> email,
                                              std::vector<std::string> granted) {
    OAuthError error(Kind::missingGmailReadAccess,
                     "Corvane was not given access to read " + email.value_or("this account") + ".");
    error.email_ = std::move(email);
    error.granted_ = std::move(granted);
    return error;
}

OAuthError OAuthError::clientUnavailable(std::string reference) {
    OAuthError error(
        Kind::clientUnavailable,
        accountName(reference) +
            " was signed in with a Google OAuth client Corvane no longer has. Reconnect the account.");
    error.text_ = std::move(reference);
    return error;
}

OAuthError OAuthError::authorizationDenied(std::string message) {
    OAuthError error(Kind::authorizationDenied, "Authorization was denied: " + denialInWords(message) + ".");
    error.text_ = std::move(message);
    return error;
}

OAuthError OAuthError::tokenEndpointUnavailable(int status) {
    OAuthError error(Kind::tokenEndpointUnavailable, "Google sign-in is temporarily unavailable (HTTP " +
                                                         std::to_string(status) + "). Try again later.");
    error.status_ = status;
    return error;
}

OAuthError OAuthError::keyring(std::int32_t status) {
    OAuthError error(Kind::keyring, "Keyring operation failed with status " + std::to_string(status) +
                                        ". Check that your desktop's keyring is running and unlocked, then "
                                        "try again.");
    error.status_ = status;
    return error;
}

OAuthError OAuthError::keyringLocked() {
    return {Kind::keyringLocked,
            "Your keyring is locked, and Corvane keeps this account's sign-in there. Unlock "
            "it when your desktop asks, or in its passwords app; Corvane then tries again."};
}

OAuthError OAuthError::missingRefreshToken() {
    return {Kind::missingRefreshToken, "Google did not return a refresh token. Revoke access and reconnect."};
}

OAuthError OAuthError::invalidTokenResponse() {
    return {Kind::invalidTokenResponse, "The Google token response could not be decoded."};
}

OAuthError OAuthError::invalidIdToken() {
    return {Kind::invalidIdToken, "The Google identity token could not be decoded."};
}

OAuthError OAuthError::missingAccountEmail() {
    return {Kind::missingAccountEmail, "Gmail didn\u2019t say which address signed in."};
}

OAuthError OAuthError::noClient() {
    return {Kind::noClient,
            "No Google OAuth client is set. Set up your own in Settings \u2192 Google OAuth, or with "
            "`corvane auth client import`."};
}

bool OAuthError::operator==(const OAuthError& other) const {
    return kind_ == other.kind_ && text_ == other.text_ && email_ == other.email_ &&
           granted_ == other.granted_ && status_ == other.status_;
}

} // namespace corvane
