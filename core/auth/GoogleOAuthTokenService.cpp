/*
 * Obtains, renews and revokes Google tokens, keeping one encoded set per account in the token
 * store under a "google:" reference. A code exchange creates the set; an access request reads it
 * and renews it through the coordinator when it is near expiry or a refresh is forced; sign-out
 * revokes it and then deletes it. The client id saved with a set ties later refreshes to the
 * client that issued it. New tokens are saved before they are handed to the caller.
 */
#include "core/auth/GoogleOAuthTokenService.h"

#include "core/auth/OAuthError.h"
#include "core/base/CancellationError.h"
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/platform/Base64.h"
#include "core/storage/StoragePaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Adjacent, leading and trailing separators yield no empty pieces: "a..b" split at dots gives "a"
// and "b". When no separator is left, the end is set to the text size, so the next start lies
// beyond it and the loop finishes.
std::vector<std::string> splitDroppingEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

} // namespace

GoogleOAuthTokenService::GoogleOAuthTokenService(GoogleOAuthClients clients,
                                                 std::shared_ptr<TokenStore> tokenStore,
                                                 std::shared_ptr<TokenEndpointRequesting> requester,
                                                 ProfileEmail profileEmail, const Clock& clock)
    : clients_(std::move(clients)), tokenStore_(std::move(tokenStore)), requester_(std::move(requester)),
      profileEmail_(std::move(profileEmail)), clock_(clock) {}

// Wraps the single configuration as the installed client and delegates, so a service built this
// way follows the same client selection rules. An empty configuration gives a service without a
// client.
GoogleOAuthTokenService::GoogleOAuthTokenService(const std::optional<GoogleOAuthConfiguration>& configuration,
                                                 std::shared_ptr<TokenStore> tokenStore,
                                                 std::shared_ptr<TokenEndpointRequesting> requester,
                                                 ProfileEmail profileEmail, const Clock& clock)
    : GoogleOAuthTokenService(GoogleOAuthClients{configuration}, std::move(tokenStore), std::move(requester),
                              std::move(profileEmail), clock) {}

// A missing client file still produces a service, one that has no client, whereas a malformed or
// web client file makes this call throw.
std::shared_ptr<GoogleOAuthTokenService>
GoogleOAuthTokenService::makeDefault(std::shared_ptr<TokenStore> tokenStore) {
    const StoragePaths paths{StorageLocation::resolve(processEnvironment()).root};
    return std::make_shared<GoogleOAuthTokenService>(GoogleOAuthClients::load(paths), std::move(tokenStore),
                                                     std::make_shared<HttpTokenEndpointRequester>(),
                                                     gmailProfileEmail(GmailAPIClient::defaultBaseURL()));
}

std::string GoogleOAuthTokenService::tokenReference(const std::string& accountId) {
    return accountId.starts_with("google:") ? accountId : "google:" + accountId;
}

std::string GoogleOAuthTokenService::accessToken(const std::string& accountId) {
    return accessTokenForReference(tokenReference(accountId), false);
}

std::string GoogleOAuthTokenService::accessToken(const std::string& accountId, bool forceRefresh) {
    return accessTokenForReference(tokenReference(accountId), forceRefresh);
}

// A reference with no entry and an entry that decodes to nothing give the same empty result, which
// the access path reports as not authorized.
std::optional<StoredOAuthTokens> GoogleOAuthTokenService::load(const std::string& reference) {
    const auto text = tokenStore_->read(reference);
    return text ? StoredOAuthTokens::decode(*text) : std::nullopt;
}

bool GoogleOAuthTokenService::isFresh(const StoredOAuthTokens& tokens) const {
    // The comparison is strict: a token whose remaining life equals the leeway exactly is already
    // due for renewal. The margin keeps a token from running out while a request is using it.
    return tokens.expiresAt - clock_.now() > refreshLeeway;
}

std::string GoogleOAuthTokenService::accessTokenForReference(const std::string& reference,
                                                             bool forceRefresh) {
    const auto tokens = load(reference);
    if (!tokens) {
        throw OAuthError::notAuthorized(reference);
    }
    if (!forceRefresh && isFresh(*tokens)) {
        return tokens->accessToken;
    }
    // The token judged unusable is remembered so that the refresh can tell whether the store has
    // since received a different one. That also holds for a forced refresh, where the token may
    // not have expired.
    const std::string staleToken = tokens->accessToken;
    return refreshCoordinator_.refresh(
        reference, staleToken, [this, reference, staleToken] { return refresh(reference, staleToken); });
}

std::optional<GoogleOAuthConfiguration>
GoogleOAuthTokenService::refreshClient(const StoredOAuthTokens& tokens) const {
    // A set that records a client id is refreshed just with that client, since Google binds a
    // refresh token to the client it was issued to. Sets without an id fall back to the installed
    // client.
    return tokens.clientId ? clients_.client(*tokens.clientId) : clients_.installed;
}

std::string GoogleOAuthTokenService::refresh(const std::string& reference, const std::string& staleToken) {
    // The set is read again rather than passed in, because it may have been replaced or removed
    // between the first read and this call.
    auto tokens = load(reference);
    if (!tokens) {
        throw OAuthError::notAuthorized(reference);
    }
    // Another caller, or the command-line tool, refreshed meanwhile.
    if (tokens->accessToken != staleToken && isFresh(*tokens)) {
        return tokens->accessToken;
    }
    const auto client = refreshClient(*tokens);
    if (!client) {
        throw OAuthError::clientUnavailable(reference);
    }
    const auto response = requestTokens(*requester_,
                                        {{"client_id", client->clientId},
                                         {"client_secret", client->clientSecret},
                                         {"refresh_token", tokens->refreshToken},
                                         {"grant_type", "refresh_token"}},
                                        *client);
    // Recording the client here also gives an id to a set that had none, so later refreshes look
    // for this exact client.
    tokens->clientId = client->clientId;
    tokens->accessToken = response.accessToken;
    // The lifetime is relative, so it is added to the current time: 3600 seconds received at 12:00
    // gives an expiry of 13:00.
    tokens->expiresAt = clock_.now() + std::chrono::seconds(response.expiresIn);
    // Scope and refresh token are optional in a refresh response. When either is left out, the
    // stored value stays, otherwise the next refresh would have no token to send.
    if (response.scope) {
        tokens->scope = response.scope;
    }
    if (response.refreshToken) {
        tokens->refreshToken = *response.refreshToken;
    }
    // Saving precedes the return, so a store failure reaches the caller as an exception and a
    // replacement refresh token is not silently lost.
    tokenStore_->save(tokens->encoded(), reference);
    return tokens->accessToken;
}

// Rethrows the held exception to learn its type. No error and an error of another type both give
// false; a deletion error plays no part.
bool SignOutOutcome::stopped() const {
    try {
        if (revocationError) {
            std::rethrow_exception(revocationError);
        }
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Errors are collected in the outcome instead of thrown. With an encoded set in the last argument,
// that set is revoked in place of the stored one, and the stored one is deleted unless it has been
// replaced.
SignOutOutcome GoogleOAuthTokenService::signOut(const std::string& reference, std::stop_token stop,
                                                const std::optional<std::string>& revoking) noexcept {
    SignOutOutcome outcome;
    std::optional<StoredOAuthTokens> tokens;
    try {
        tokens = revoking ? StoredOAuthTokens::decode(*revoking) : load(reference);
    } catch (...) {
        // An unreadable store counts as nothing to revoke; the set is still deleted below.
    }
    if (tokens) {
        auto client = refreshClient(*tokens);
        // Revocation sends the token alone, without client credentials, so the client merely
        // supplies the endpoint. That is why another installed client, or the standard address,
        // can stand in for the recorded one.
        if (!client) {
            client = clients_.installed;
        }
        const std::string endpoint = client ? client->revocationEndpoint
                                            : std::string(GoogleOAuthConfiguration::googleRevocationEndpoint);
        try {
            throwIfCancelled(stop);
            requester_->post({{"token", tokens->refreshToken}}, endpoint, stop);
        } catch (const CancellationError&) {
            outcome.revocationError = std::current_exception();
            // Cancelling returns before the deletion, so the stored set survives and the sign-out
            // can be repeated.
            return outcome;
        } catch (const OAuthError& error) {
            // Google no longer knows the token: it is as revoked as it gets.
            const bool alreadyRevoked = error.kind() == OAuthError::Kind::authorizationDenied &&
                                        error.text().find("invalid_token") != std::string::npos;
            // Other failures are recorded but do not stop the local deletion, so an account can be
            // signed out while Google is unreachable.
            if (!alreadyRevoked) {
                outcome.revocationError = std::current_exception();
            }
        } catch (...) {
            outcome.revocationError = std::current_exception();
        }
    }
    try {
        const auto stored = revoking ? load(reference) : std::nullopt;
        // Protects a newer sign-in: if the set being revoked holds refresh token R1 and the store
        // now holds R2, the stored set is kept. Without an explicit set there is no comparison and
        // the entry is deleted.
        const bool replaced = stored && tokens && stored->refreshToken != tokens->refreshToken;
        if (!replaced) {
            tokenStore_->remove(reference);
        }
    } catch (...) {
        outcome.deletionError = std::current_exception();
    }
    return outcome;
}

// Takes the claims from the second dot-separated piece of the token. Each failure, from too few
// pieces to an email that is not a string, raises the same error.
std::string emailOfIdToken(const std::string& idToken) {
    const auto pieces = splitDroppingEmpty(idToken, '.');
    if (pieces.size() < 2) {
        throw OAuthError::invalidIdToken();
    }
    std::string payload = pieces[1];
    // Tokens use the URL alphabet without padding, so both differences are undone before the
    // standard decoder runs. A payload of 10 characters gets two "=" to reach 12; one of 12 gets
    // none.
    std::replace(payload.begin(), payload.end(), '-', '+');
    std::replace(payload.begin(), payload.end(), '_', '/');
    while (payload.size() % 4 != 0) {
        payload += '=';
    }
    const auto bytes = base64::decode(payload);
    if (!bytes) {
        throw OAuthError::invalidIdToken();
    }
    const auto document = nlohmann::json::parse(*bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        throw OAuthError::invalidIdToken();
    }
    const auto email = document.find("email");
    if (email == document.end() || !email->is_string()) {
        throw OAuthError::invalidIdToken();
    }
    return email->get<std::string>();
}

GoogleAccountAuthorization
GoogleOAuthTokenService::exchangeAuthorizationCode(const std::string& code, const std::string& verifier,
                                                   const std::string& redirectURI) {
    const auto& client = signInClient();
    if (!client) {
        throw OAuthError::noClient();
    }
    const auto response = requestTokens(*requester_,
                                        {{"code", code},
                                         {"client_id", client->clientId},
                                         {"client_secret", client->clientSecret},
                                         {"code_verifier", verifier},
                                         {"grant_type", "authorization_code"},
                                         {"redirect_uri", redirectURI}},
                                        *client);
    // This check and the scope check run before anything is saved, so a grant that could not be
    // renewed or could not read mail leaves the store untouched.
    if (!response.refreshToken) {
        throw OAuthError::missingRefreshToken();
    }
    // A response without a scope is treated as granting none, and therefore fails the check below.
    const auto granted = splitDroppingEmpty(response.scope.value_or(""), ' ');
    if (std::find(granted.begin(), granted.end(), GoogleOAuthConfiguration::gmailReadOnlyScope) ==
        granted.end()) {
        std::optional<std::string> email;
        if (response.idToken) {
            // The address merely enriches the error about to be thrown, so an unreadable id token
            // is ignored here instead of hiding the missing permission.
            try {
                email = emailOfIdToken(*response.idToken);
            } catch (const OAuthError&) {
            }
        }
        throw OAuthError::missingGmailReadAccess(email, granted);
    }
    // The id token saves a request when there is one; otherwise the account address is fetched
    // with the new access token.
    const std::string email =
        response.idToken ? emailOfIdToken(*response.idToken) : profileEmail_(response.accessToken);
    const std::string reference = tokenReference(email);
    // Filled by position, ending with the client id that later refreshes use to pick their client.
    const StoredOAuthTokens tokens{
        response.accessToken, *response.refreshToken, clock_.now() + std::chrono::seconds(response.expiresIn),
        response.scope,       response.tokenType,     client->clientId};
    tokenStore_->save(tokens.encoded(), reference);
    return {email, reference};
}

// The returned function owns the base address but holds the HTTP client by reference, so that
// client must outlive it.
GoogleOAuthTokenService::ProfileEmail GoogleOAuthTokenService::gmailProfileEmail(std::string baseURL,
                                                                                 const HttpClient& client) {
    return [baseURL = std::move(baseURL), &client](const std::string& accessToken) -> std::string {
        // The new token is not stored yet: the profile is read with it as it is.
        FixedTokenProvider provider(accessToken);
        const GmailAPIClient gmail(provider, client, baseURL, GmailAPIRetryPolicy::standard(),
                                   SystemClock::shared(), SystemGmailAPIRandomSource::shared());
        const auto profile = gmail.get<GmailProfileResource>("me", "users/me/profile", {});
        // A missing and an empty address are both refused, because the address becomes the key
        // under which the tokens are stored.
        if (!profile.emailAddress || profile.emailAddress->empty()) {
            throw OAuthError::missingAccountEmail();
        }
        return *profile.emailAddress;
    };
}

} // namespace corvane
