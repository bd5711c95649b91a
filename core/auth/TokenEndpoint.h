#pragma once

#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/platform/HttpClient.h"

#include <map>
#include <optional>
#include <stop_token>
#include <string>

namespace corvane {

using TokenEndpointForm = std::map<std::string, std::string>;

// Posts forms to Google's token and revocation endpoints; answers the body of a 2xx answer. A stop
// ends the wait for the answer with CancellationError.
class TokenEndpointRequesting {
public:
    virtual ~TokenEndpointRequesting() = default;
    virtual std::string post(const TokenEndpointForm& form, const std::string& url,
                             std::stop_token stop = {}) = 0;
};

// The production requester over libcurl. 429 and 5xx throw OAuthError::tokenEndpointUnavailable,
// other failures OAuthError::authorizationDenied with Google's (scrubbed) reason; transport
// failures throw HttpTransportError unchanged.
class HttpTokenEndpointRequester final : public TokenEndpointRequesting {
public:
    explicit HttpTokenEndpointRequester(const HttpClient& client = HttpClient::shared()) : client_(client) {}
    std::string post(const TokenEndpointForm& form, const std::string& url,
                     std::stop_token stop = {}) override;

    // "HTTP <status>: <error> (<description>)", from Google's error body where it has one.
    static std::string denialMessage(long status, const std::string& body);

private:
    const HttpClient& client_;
};

struct GoogleTokenResponse {
    std::string accessToken;
    long long expiresIn = 0;
    std::optional<std::string> refreshToken;
    std::optional<std::string> scope;
    std::string tokenType;
    std::optional<std::string> idToken;

    // Throws OAuthError::invalidTokenResponse when the body is not a token response.
    static GoogleTokenResponse decode(const std::string& body);

    bool operator==(const GoogleTokenResponse&) const = default;
};

// Posts the form to the client's token endpoint and decodes the answer.
GoogleTokenResponse requestTokens(TokenEndpointRequesting& requester, const TokenEndpointForm& form,
                                  const GoogleOAuthConfiguration& configuration);

} // namespace corvane
