#include "core/auth/OAuthError.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct DescriptionCase {
    OAuthError error;
    std::string description;
};

TEST(OAuthErrorTest, DescriptionsAreTheUserFacingTexts) {
    const std::vector<DescriptionCase> cases = {
        {OAuthError::notAuthorized("google:ada@example.com"),
         "Corvane is signed out of ada@example.com. Reconnect the account."},
        {OAuthError::notAuthorized("demo:local"),
         "Corvane is signed out of demo:local. Reconnect the account."},
        {OAuthError::missingGmailReadAccess(std::nullopt, {"openid"}),
         "Corvane was not given access to read this account."},
        {OAuthError::missingGmailReadAccess("ada@example.com", {}),
         "Corvane was not given access to read ada@example.com."},
        {OAuthError::clientUnavailable("google:ada@example.com"),
         "ada@example.com was signed in with a Google OAuth client Corvane no longer has. Reconnect the "
         "account."},
        {OAuthError::authorizationDenied("state mismatch"), "Authorization was denied: state mismatch."},
        {OAuthError::authorizationDenied("access_denied"),
         "Authorization was denied: access to Gmail was not allowed in the browser. To add the account, sign "
         "in again and allow Corvane to read your mail."},
        {OAuthError::authorizationDenied("temporarily_unavailable"),
         "Authorization was denied: Google could not complete the sign-in just now. Try again in a few "
         "minutes."},
        {OAuthError::tokenEndpointUnavailable(503),
         "Google sign-in is temporarily unavailable (HTTP 503). Try again later."},
        {OAuthError::keyring(-25300),
         "Keyring operation failed with status -25300. Check that your desktop's "
         "keyring is running and unlocked, then try again."},
        {OAuthError::keyringLocked(), "Your keyring is locked, and Corvane keeps this account's sign-in "
                                      "there. Unlock it when your desktop "
                                      "asks, or in its passwords app; Corvane then tries again."},
        {OAuthError::missingRefreshToken(),
         "Google did not return a refresh token. Revoke access and reconnect."},
        {OAuthError::invalidTokenResponse(), "The Google token response could not be decoded."},
        {OAuthError::invalidIdToken(), "The Google identity token could not be decoded."},
        {OAuthError::missingAccountEmail(), "Gmail didn\u2019t say which address signed in."},
        {OAuthError::noClient(), "No Google OAuth client is set. Set up your own in Settings \u2192 Google "
                                 "OAuth, or with `corvane auth "
                                 "client import`."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.error.what(), testCase.description);
    }
}

TEST(OAuthErrorTest, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(OAuthError::tokenEndpointUnavailable(429), OAuthError::tokenEndpointUnavailable(429));
    EXPECT_NE(OAuthError::tokenEndpointUnavailable(429), OAuthError::tokenEndpointUnavailable(500));
    EXPECT_NE(OAuthError::missingGmailReadAccess("a@b.c", {"x"}),
              OAuthError::missingGmailReadAccess("a@b.c", {"y"}));
    EXPECT_NE(OAuthError::notAuthorized("google:a"), OAuthError::clientUnavailable("google:a"));
}

} // namespace
} // namespace corvane
