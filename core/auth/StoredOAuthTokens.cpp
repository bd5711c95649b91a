#include "core/auth/StoredOAuthTokens.h"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

using Seconds = std::chrono::duration<double>;

bool readString(const nlohmann::json& object, const char* key, std::string& out) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return false;
    }
    out = found->get<std::string>();
    return true;
}

bool readOptionalString(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        out.reset();
        return true;
    }
    if (!found->is_string()) {
        return false;
    }
    out = found->get<std::string>();
    return true;
}

} // namespace

std::string StoredOAuthTokens::encoded() const {
    nlohmann::json object = {
        {"accessToken", accessToken},
        {"refreshToken", refreshToken},
        {"expiresAt", std::chrono::duration_cast<Seconds>(expiresAt.time_since_epoch()).count()},
        {"tokenType", tokenType},
    };
    if (scope) {
        object["scope"] = *scope;
    }
    if (clientId) {
        object["clientId"] = *clientId;
    }
    return object.dump();
}

std::optional<StoredOAuthTokens> StoredOAuthTokens::decode(const std::string& text) {
    const auto object = nlohmann::json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return std::nullopt;
    }
    StoredOAuthTokens tokens;
    const auto expiresAt = object.find("expiresAt");
    if (!readString(object, "accessToken", tokens.accessToken) ||
        !readString(object, "refreshToken", tokens.refreshToken) ||
        !readString(object, "tokenType", tokens.tokenType) ||
        !readOptionalString(object, "scope", tokens.scope) ||
        !readOptionalString(object, "clientId", tokens.clientId) || expiresAt == object.end() ||
        !expiresAt->is_number()) {
        return std::nullopt;
    }
    const double seconds = expiresAt->get<double>();
    // Far outside any token's life: the time arithmetic below would overflow.
    if (!(seconds > -1e11 && seconds < 1e11)) {
        return std::nullopt;
    }
    // A double holds about a microsecond at today's times; finer digits are noise.
    tokens.expiresAt = std::chrono::system_clock::time_point(
        std::chrono::round<std::chrono::microseconds>(Seconds(seconds)));
    return tokens;
}

} // namespace corvane
