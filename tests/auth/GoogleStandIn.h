#pragma once

#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/auth/GoogleOAuthTokenService.h"
#include "core/auth/InMemoryTokenStore.h"
#include "core/auth/OAuthError.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ManualClock.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace corvane::testing {

// Google's token and revocation endpoints and Gmail's profile on loopback. Token answers are
// scripted in order (the last one served repeats); revocations answer 200 unless told otherwise.
class GoogleStandIn {
public:
    GoogleStandIn();
    ~GoogleStandIn();
    GoogleStandIn(const GoogleStandIn&) = delete;
    GoogleStandIn& operator=(const GoogleStandIn&) = delete;

    void queueToken(LoopbackResponse response);
    void setRevokeResponse(LoopbackResponse response);
    void setProfileResponse(LoopbackResponse response);
    // Runs inside the token handler before it answers, on the server's thread.
    void setTokenHook(std::function<void()> hook);
    // Revocations that arrive from now on get no answer until released: Google being slow.
    void holdRevocations();
    void releaseRevocations();
    // Returns once `count` revocations have arrived; false after `timeout`.
    bool waitForRevocations(std::size_t count, std::chrono::milliseconds timeout) const;

    std::vector<LoopbackRequest> requests(const std::string& path) const;

    GoogleOAuthConfiguration configuration(const std::string& clientId = "client-1") const;
    std::string gmailBaseURL() const { return server_.url("gmail/v1/"); }

    // A service over the stand-in with the given clients (default: the stand-in's client).
    std::unique_ptr<GoogleOAuthTokenService>
    service(std::shared_ptr<TokenStore> store, std::optional<GoogleOAuthClients> clients = std::nullopt);

    ManualClock clock;

private:
    LoopbackResponse handle(const LoopbackRequest& request);

    mutable std::mutex mutex_;
    std::deque<LoopbackResponse> tokenResponses_;
    LoopbackResponse lastTokenResponse_ = LoopbackResponse::json(500, "{}");
    LoopbackResponse revokeResponse_ = LoopbackResponse::json(200, "{}");
    LoopbackResponse profileResponse_ = LoopbackResponse::json(200, R"({"emailAddress":"ada@example.com"})");
    std::function<void()> tokenHook_;
    mutable std::condition_variable revocationsChanged_;
    bool holdingRevocations_ = false;
    std::size_t revocationsArrived_ = 0;
    LoopbackHttpServer server_;
};

// A token endpoint answer with the given fields; empty optional fields are left out.
std::string tokenBody(const std::string& accessToken, const std::string& refreshToken = "refresh-2",
                      const std::string& scope = std::string(GoogleOAuthConfiguration::gmailReadOnlyScope),
                      const std::string& idToken = "", long long expiresIn = 3600);

// An unsigned identity token whose payload is the given JSON.
std::string idTokenWithPayload(const std::string& payloadJSON);

} // namespace corvane::testing

namespace corvane {
inline void PrintTo(const OAuthError& error, std::ostream* out) {
    *out << error.what();
}
} // namespace corvane
