#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace corvane {

// An account's token set as every token store keeps it: compact JSON with camelCase keys and
// "expiresAt" in seconds since 1970. The command-line tool reads and writes the same text.
struct StoredOAuthTokens {
    std::string accessToken;
    std::string refreshToken;
    std::chrono::system_clock::time_point expiresAt;
    std::optional<std::string> scope;
    std::string tokenType;
    std::optional<std::string> clientId;

    std::string encoded() const;
    // Nothing when the text is not a token set.
    static std::optional<StoredOAuthTokens> decode(const std::string& text);

    bool operator==(const StoredOAuthTokens&) const = default;
};

} // namespace corvane
