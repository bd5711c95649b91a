#include "core/auth/TokenEndpoint.h"

#include "core/auth/OAuthError.h"
#include "core/base/CancellationError.h"
#include "core/notify/LogRedaction.h"

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace corvane {

namespace {

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw OAuthError::invalidTokenResponse();
    }
    return found->get<std::string>();
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    auto value = optionalString(object, key);
    if (!value) {
        throw OAuthError::invalidTokenResponse();
    }
    return *value;
}

} // namespace

std::string HttpTokenEndpointRequester::post(const TokenEndpointForm& form, const std::string& url,
                                             std::stop_token stop) {
    const std::vector<std::pair<std::string, std::string>> fields(form.begin(), form.end());
    HttpResponse response;
    try {
        response = client_.postForm(url, fields, {}, stop);
    } catch (const HttpTransportError& error) {
        if (error.kind() == HttpTransportError::Kind::cancelled && stop.stop_requested()) {
            throw CancellationError();
        }
        throw;
    }
    if (response.status >= 200 && response.status <= 299) {
        return response.body;
    }
    if (response.status == 429 || response.status >= 500) {
        throw OAuthError::tokenEndpointUnavailable(static_cast<int>(response.status));
    }
    throw OAuthError::authorizationDenied(denialMessage(response.status, response.body));
}

std::string HttpTokenEndpointRequester::denialMessage(long status, const std::string& body) {
    std::string message = "HTTP " + std::to_string(status);
    const auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return message;
    }
    const auto error = document.find("error");
    if (error == document.end() || !error->is_string()) {
        return message;
    }
    message += ": " + LogRedaction::scrub(error->get<std::string>());
    const auto description = document.find("error_description");
    if (description != document.end() && description->is_string()) {
        message += " (" + LogRedaction::scrub(description->get<std::string>()) + ")";
    }
    return message;
}

GoogleTokenResponse GoogleTokenResponse::decode(const std::string& body) {
    const auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        throw OAuthError::invalidTokenResponse();
    }
    const auto expiresIn = document.find("expires_in");
    if (expiresIn == document.end() || !expiresIn->is_number_integer()) {
        throw OAuthError::invalidTokenResponse();
    }
    GoogleTokenResponse response;
    response.accessToken = requiredString(document, "access_token");
    response.expiresIn = expiresIn->get<long long>();
    response.refreshToken = optionalString(document, "refresh_token");
    response.scope = optionalString(document, "scope");
    response.tokenType = requiredString(document, "token_type");
    response.idToken = optionalString(document, "id_token");
    return response;
}

GoogleTokenResponse requestTokens(TokenEndpointRequesting& requester, const TokenEndpointForm& form,
                                  const GoogleOAuthConfiguration& configuration) {
    return GoogleTokenResponse::decode(requester.post(form, configuration.tokenEndpoint));
}

} // namespace corvane
