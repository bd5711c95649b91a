#include "core/auth/TokenEndpoint.h"

#include "core/auth/OAuthError.h"
#include "tests/auth/GoogleStandIn.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::LoopbackResponse;

OAuthError postFailure(testing::GoogleStandIn& google) {
    HttpTokenEndpointRequester requester;
    try {
        requestTokens(requester, {{"grant_type", "refresh_token"}}, google.configuration());
    } catch (const OAuthError& error) {
        return error;
    }
    ADD_FAILURE() << "the token request succeeded";
    return OAuthError::noClient();
}

TEST(TokenEndpointTest, HttpOutcomesBecomeOAuthErrors) {
    const std::vector<std::pair<LoopbackResponse, OAuthError>> cases = {
        {LoopbackResponse::json(200, R"({"access_token":"a"})"), OAuthError::invalidTokenResponse()},
        {LoopbackResponse::text(200, "<html>ok</html>", "text/html"), OAuthError::invalidTokenResponse()},
        {LoopbackResponse::json(400, R"({"error":"invalid_grant"})"),
         OAuthError::authorizationDenied("HTTP 400: invalid_grant")},
        {LoopbackResponse::json(400, R"({"error":"invalid_grant","error_description":"Bad Request"})"),
         OAuthError::authorizationDenied("HTTP 400: invalid_grant (Bad Request)")},
        {LoopbackResponse::text(400, "<html>denied</html>", "text/html"),
         OAuthError::authorizationDenied("HTTP 400")},
        {LoopbackResponse::json(401, R"({"error_description":"no error member"})"),
         OAuthError::authorizationDenied("HTTP 401")},
        {LoopbackResponse::json(403, R"({"error":"access_denied"})"),
         OAuthError::authorizationDenied("HTTP 403: access_denied")},
        {LoopbackResponse::json(429, "{}"), OAuthError::tokenEndpointUnavailable(429)},
        {LoopbackResponse::text(500, "<html>oops</html>", "text/html"),
         OAuthError::tokenEndpointUnavailable(500)},
        {LoopbackResponse::json(503, R"({"error":"x"})"), OAuthError::tokenEndpointUnavailable(503)},
    };
    for (const auto& [response, expected] : cases) {
        testing::GoogleStandIn google;
        google.queueToken(response);
        EXPECT_EQ(postFailure(google), expected) << response.status << " " << response.body;
    }
}

TEST(TokenEndpointTest, DenialMessagesNeverCarrySecrets) {
    testing::GoogleStandIn google;
    google.queueToken(LoopbackResponse::json(
        400,
        R"({"error":"invalid_client","error_description":"refresh_token=1//0gSecretRefresh client_secret=GOCSPX-abcdefghijklmnopqrstuvwxyz12"})"));
    const auto error = postFailure(google);
    const std::string description = error.what();
    EXPECT_EQ(description.find("1//0gSecretRefresh"), std::string::npos) << description;
    EXPECT_EQ(description.find("GOCSPX-abcdefghijklmnopqrstuvwxyz12"), std::string::npos) << description;
    EXPECT_TRUE(description.starts_with("Authorization was denied: HTTP 400: invalid_client ("))
        << description;
}

TEST(TokenEndpointTest, FormIsPercentEncodedAndDecodesToTheSameValues) {
    testing::GoogleStandIn google;
    google.queueToken(LoopbackResponse::json(200, testing::tokenBody("access-1")));
    HttpTokenEndpointRequester requester;
    const auto response = requestTokens(
        requester, {{"code", "4/a&b=c+d e~"}, {"grant_type", "authorization_code"}}, google.configuration());
    EXPECT_EQ(response.accessToken, "access-1");
    EXPECT_EQ(response.expiresIn, 3600);
    EXPECT_EQ(response.refreshToken, "refresh-2");
    EXPECT_EQ(response.tokenType, "Bearer");
    EXPECT_EQ(response.idToken, std::nullopt);

    const auto requests = google.requests("/token");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers.value("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_NE(requests[0].body.find("code=4%2Fa%26b%3Dc%2Bd%20e~"), std::string::npos) << requests[0].body;
    EXPECT_EQ(requests[0].formValue("code"), "4/a&b=c+d e~");
}

TEST(TokenEndpointTest, TokenResponseDecoding) {
    const auto full = GoogleTokenResponse::decode(
        R"({"access_token":"a","expires_in":10,"refresh_token":null,"scope":"s","token_type":"Bearer","id_token":"i","x":1})");
    EXPECT_EQ(full, (GoogleTokenResponse{"a", 10, std::nullopt, "s", "Bearer", "i"}));
    for (const std::string body :
         {R"({"access_token":"a","expires_in":"10","token_type":"Bearer"})",
          R"({"access_token":"a","expires_in":10})",
          R"({"access_token":7,"expires_in":10,"token_type":"Bearer"})",
          R"({"access_token":"a","expires_in":10,"token_type":"Bearer","scope":3})", "[]"}) {
        EXPECT_THROW(GoogleTokenResponse::decode(body), OAuthError) << body;
    }
}

} // namespace
} // namespace corvane
