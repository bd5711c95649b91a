#include "core/auth/GoogleAuthorizationRequest.h"

#include "core/platform/HttpClient.h"

#include <utility>
#include <vector>

namespace corvane {

std::string GoogleAuthorizationRequest::url() const {
    const bool hasHint = loginHint && !loginHint->empty();
    std::vector<std::pair<std::string, std::string>> items = {
        {"client_id", configuration.clientId},
        {"redirect_uri", redirectURI},
        {"response_type", "code"},
        {"scope", configuration.scopeString()},
        {"code_challenge", codeChallenge},
        {"code_challenge_method", "S256"},
        {"state", state},
        {"access_type", "offline"},
    };
    if (hasHint) {
        items.emplace_back("login_hint", *loginHint);
    }
    items.emplace_back("prompt", hasHint ? "select_account consent" : "consent");

    std::string base = configuration.authorizationEndpoint;
    if (const auto end = base.find_first_of("?#"); end != std::string::npos) {
        base.erase(end);
    }
    return base + "?" + formURLEncode(items);
}

} // namespace corvane
