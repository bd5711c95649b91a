#pragma once

#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/OAuthTokenProviding.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ManualClock.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane::testing {

// Stands in for the token service: "token-N" where N counts forced refreshes, and a record of
// every request (account, forceRefresh).
class CountingTokenProvider final : public OAuthTokenProviding {
public:
    std::string accessToken(const std::string& accountId) override { return accessToken(accountId, false); }
    std::string accessToken(const std::string& accountId, bool forceRefresh) override {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(accountId, forceRefresh);
        if (forceRefresh)
            ++refreshes_;
        return "token-" + std::to_string(refreshes_);
    }
    std::vector<std::pair<std::string, bool>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> calls_;
    int refreshes_ = 0;
};

class FixedRandomSource final : public GmailAPIRandomSource {
public:
    explicit FixedRandomSource(double value) : value_(value) {}
    double nextUnitInterval() override { return value_; }

private:
    double value_;
};

// A loopback server standing in for Gmail and a client pointed at it, with a manual clock and
// a fixed jitter of 0.5.
struct GmailPeer {
    explicit GmailPeer(LoopbackHttpServer::Handler handler,
                       GmailAPIRetryPolicy policy = GmailAPIRetryPolicy::standard())
        : server(std::move(handler)),
          client(std::make_shared<GmailAPIClient>(tokens, HttpClient::shared(), server.url("gmail/v1/"),
                                                  policy, clock, random)) {}

    std::vector<double> pauses() const {
        std::vector<double> seconds;
        for (auto pause : clock.sleeps())
            seconds.push_back(std::chrono::duration<double>(pause).count());
        return seconds;
    }

    CountingTokenProvider tokens;
    ManualClock clock;
    FixedRandomSource random{0.5};
    LoopbackHttpServer server;
    std::shared_ptr<GmailAPIClient> client;
};

inline LoopbackResponse gmailError(int status, const std::string& message, const std::string& reason = {},
                                   const std::string& statusText = {}) {
    nlohmann::json error{{"code", status}, {"message", message}};
    if (!reason.empty())
        error["errors"] = nlohmann::json::array({{{"reason", reason}, {"message", message}}});
    if (!statusText.empty())
        error["status"] = statusText;
    return LoopbackResponse::json(status, nlohmann::json{{"error", error}}.dump());
}

} // namespace corvane::testing
