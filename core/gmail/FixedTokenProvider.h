#pragma once

#include "core/gmail/OAuthTokenProviding.h"

#include <string>
#include <utility>

namespace corvane {

// Always hands out the one token it was built with, whatever the account; a forced refresh
// changes nothing. Used where a token is already in hand, such as reading a new account's profile.
class FixedTokenProvider final : public OAuthTokenProviding {
public:
    explicit FixedTokenProvider(std::string token) : token_(std::move(token)) {}

    using OAuthTokenProviding::accessToken;
    std::string accessToken(const std::string& accountId) override {
        (void)accountId;
        return token_;
    }

private:
    std::string token_;
};

} // namespace corvane
