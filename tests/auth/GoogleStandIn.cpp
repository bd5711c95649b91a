/*
 * Answers token, revocation and profile requests on a loopback server with responses the test sets
 * beforehand, and builds services whose endpoints point at it. Tests change the script from their
 * own thread while handle() reads it on the server's side, so that shared state is guarded by
 * mutex_. One condition variable serves both directions: it tells a test that a revocation has
 * arrived and tells held revocations that they may answer.
 */
#include "tests/auth/GoogleStandIn.h"

#include "core/platform/Base64.h"

#include <nlohmann/json.hpp>

namespace corvane::testing {

// The callback uses this object's members. server_ is declared last, so it is constructed after
// them and destroyed before them.
GoogleStandIn::GoogleStandIn()
    : server_([this](const LoopbackRequest& request) { return handle(request); }) {}

GoogleStandIn::~GoogleStandIn() {
    // A held revocation must answer before the server can stop its connections.
    releaseRevocations();
}

void GoogleStandIn::holdRevocations() {
    std::lock_guard lock(mutex_);
    holdingRevocations_ = true;
}

void GoogleStandIn::releaseRevocations() {
    {
        std::lock_guard lock(mutex_);
        holdingRevocations_ = false;
    }
    revocationsChanged_.notify_all();
}

// The count runs from construction and is never reset: after two earlier revocations, waiting for
// one more means passing 3. Held revocations count too.
bool GoogleStandIn::waitForRevocations(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return revocationsChanged_.wait_for(lock, timeout, [&] { return revocationsArrived_ >= count; });
}

void GoogleStandIn::queueToken(LoopbackResponse response) {
    std::lock_guard lock(mutex_);
    tokenResponses_.push_back(std::move(response));
}

void GoogleStandIn::setRevokeResponse(LoopbackResponse response) {
    std::lock_guard lock(mutex_);
    revokeResponse_ = std::move(response);
}

void GoogleStandIn::setProfileResponse(LoopbackResponse response) {
    std::lock_guard lock(mutex_);
    profileResponse_ = std::move(response);
}

void GoogleStandIn::setTokenHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    tokenHook_ = std::move(hook);
}

// The path is compared whole, with its leading slash, whereas server_.url() is given paths without
// one.
std::vector<LoopbackRequest> GoogleStandIn::requests(const std::string& path) const {
    std::vector<LoopbackRequest> matching;
    for (auto& request : server_.requests()) {
        if (request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

// Builds client file JSON and runs it through the real parser, then redirects the endpoints to
// loopback.
GoogleOAuthConfiguration GoogleStandIn::configuration(const std::string& clientId) const {
    auto configuration = GoogleOAuthConfiguration::parseClientFile(
        nlohmann::json{{"installed", {{"client_id", clientId}, {"client_secret", "secret-1"}}}}.dump());
    configuration.authorizationEndpoint = server_.url("o/oauth2/v2/auth");
    return configuration.with(server_.url("token"), server_.url("revoke"));
}

std::unique_ptr<GoogleOAuthTokenService> GoogleStandIn::service(std::shared_ptr<TokenStore> store,
                                                                std::optional<GoogleOAuthClients> clients) {
    return std::make_unique<GoogleOAuthTokenService>(
        clients.value_or(GoogleOAuthClients{configuration()}), std::move(store),
        std::make_shared<HttpTokenEndpointRequester>(),
        GoogleOAuthTokenService::gmailProfileEmail(gmailBaseURL()), clock);
}

LoopbackResponse GoogleStandIn::handle(const LoopbackRequest& request) {
    std::function<void()> hook;
    LoopbackResponse response = LoopbackResponse::text(404, "not found");
    {
        std::unique_lock lock(mutex_);
        if (request.path == "/token") {
            // Copied here and run after the lock is released, so a blocking hook doesn't stall the
            // setters, and a hook may call them itself.
            hook = tokenHook_;
            // With A and B queued, three requests get A, B, B. Before anything is queued the
            // answer is a 500.
            if (!tokenResponses_.empty()) {
                lastTokenResponse_ = tokenResponses_.front();
                tokenResponses_.pop_front();
            }
            response = lastTokenResponse_;
        } else if (request.path == "/revoke") {
            // Counted and announced before the wait, so a test can see a revocation that is still
            // held. The wait gives up mutex_, which lets releaseRevocations() in, and the response
            // is read only afterwards, so one set during the hold applies.
            ++revocationsArrived_;
            revocationsChanged_.notify_all();
            revocationsChanged_.wait(lock, [&] { return !holdingRevocations_; });
            response = revokeResponse_;
        } else if (request.path == "/gmail/v1/users/me/profile") {
            response = profileResponse_;
        }
    }
    if (hook) {
        hook();
    }
    return response;
}

std::string tokenBody(const std::string& accessToken, const std::string& refreshToken,
                      const std::string& scope, const std::string& idToken, long long expiresIn) {
    nlohmann::json body = {
        {"access_token", accessToken}, {"expires_in", expiresIn}, {"token_type", "Bearer"}};
    if (!refreshToken.empty()) {
        body["refresh_token"] = refreshToken;
    }
    if (!scope.empty()) {
        body["scope"] = scope;
    }
    if (!idToken.empty()) {
        body["id_token"] = idToken;
    }
    return body.dump();
}

// The third part is a fixed word and no real signature, so the result suits only code that reads
// the payload without verifying it.
std::string idTokenWithPayload(const std::string& payloadJSON) {
    return base64::encodeURLSafe(R"({"alg":"RS256"})") + "." + base64::encodeURLSafe(payloadJSON) +
           ".signature";
}

} // namespace corvane::testing
