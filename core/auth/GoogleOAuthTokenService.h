#pragma once

#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/auth/StoredOAuthTokens.h"
#include "core/auth/TokenEndpoint.h"
#include "core/auth/TokenRefreshCoordinator.h"
#include "core/auth/TokenStore.h"
#include "core/gmail/OAuthTokenProviding.h"
#include "core/platform/Clock.h"
#include "core/platform/HttpClient.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace corvane {

// The outcome of a code exchange: the Gmail address and where its token set was stored.
struct GoogleAccountAuthorization {
    std::string email;
    std::string tokenReference;

    bool operator==(const GoogleAccountAuthorization&) const = default;
};

// How a sign-out ended. Its error, when there is one, is the revocation's, else the deletion's.
struct SignOutOutcome {
    // Google's refusal or the transport's failure; CancellationError when the stop came first,
    // and then nothing was deleted.
    std::exception_ptr revocationError;
    // The store could not delete the set, which is still stored.
    std::exception_ptr deletionError;

    bool stopped() const;
    std::exception_ptr error() const { return revocationError ? revocationError : deletionError; }
};

// Hands out access tokens (refreshing them when 120 s or less remain), revokes them on sign-out
// and exchanges authorization codes. Keeps no token in memory: every call reads the store.
// All operations may run at once from any thread.
class GoogleOAuthTokenService final : public OAuthTokenProviding {
public:
    // An access token to the address of the Gmail account it belongs to.
    using ProfileEmail = std::function<std::string(const std::string& accessToken)>;

    static constexpr std::chrono::seconds refreshLeeway{120};

    GoogleOAuthTokenService(GoogleOAuthClients clients, std::shared_ptr<TokenStore> tokenStore,
                            std::shared_ptr<TokenEndpointRequesting> requester, ProfileEmail profileEmail,
                            const Clock& clock = SystemClock::shared());
    GoogleOAuthTokenService(const std::optional<GoogleOAuthConfiguration>& configuration,
                            std::shared_ptr<TokenStore> tokenStore,
                            std::shared_ptr<TokenEndpointRequesting> requester, ProfileEmail profileEmail,
                            const Clock& clock = SystemClock::shared());

    // The production service: the client file of the storage root in this process's
    // environment, the libcurl requester and the Gmail profile look-up. Throws the client
    // file's errors when it exists but cannot be used.
    static std::shared_ptr<GoogleOAuthTokenService> makeDefault(std::shared_ptr<TokenStore> tokenStore);

    // Reads users/me/profile through the Gmail client (its retries and errors included) with the
    // token; throws OAuthError::missingAccountEmail when the profile names no address.
    static ProfileEmail gmailProfileEmail(std::string baseURL,
                                          const HttpClient& client = HttpClient::shared());

    static std::string tokenReference(const std::string& accountId);

    const GoogleOAuthClients& clients() const { return clients_; }
    const std::optional<GoogleOAuthConfiguration>& signInClient() const { return clients_.signIn(); }

    std::string accessToken(const std::string& accountId) override;
    std::string accessToken(const std::string& accountId, bool forceRefresh) override;
    std::string accessTokenForReference(const std::string& reference, bool forceRefresh);

    // Revokes the refresh token and deletes the stored set, whatever Google answered; a stop
    // ends the wait for Google and keeps the set, so a later sign-out can still revoke it.
    // `revoking` is the set to revoke (what was stored under the reference when the caller took
    // it); the one stored now is deleted only when it holds the same refresh token, so a newer
    // sign-in under the same reference keeps its own. Without it, the stored set is revoked.
    // Never throws.
    SignOutOutcome signOut(const std::string& reference, std::stop_token stop = {},
                           const std::optional<std::string>& revoking = std::nullopt) noexcept;

    GoogleAccountAuthorization exchangeAuthorizationCode(const std::string& code, const std::string& verifier,
                                                         const std::string& redirectURI);

private:
    std::optional<StoredOAuthTokens> load(const std::string& reference);
    bool isFresh(const StoredOAuthTokens& tokens) const;
    std::optional<GoogleOAuthConfiguration> refreshClient(const StoredOAuthTokens& tokens) const;
    std::string refresh(const std::string& reference, const std::string& staleToken);

    GoogleOAuthClients clients_;
    std::shared_ptr<TokenStore> tokenStore_;
    std::shared_ptr<TokenEndpointRequesting> requester_;
    ProfileEmail profileEmail_;
    const Clock& clock_;
    TokenRefreshCoordinator refreshCoordinator_;
};

// The address in an OpenID Connect identity token's payload; throws OAuthError::invalidIdToken.
// The signature is not checked: the token came straight from Google over TLS.
std::string emailOfIdToken(const std::string& idToken);

} // namespace corvane
