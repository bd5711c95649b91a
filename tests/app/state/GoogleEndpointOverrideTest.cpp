// The stand-in for Google's endpoints is honoured only on loopback over http, so the variable
// can never send a token to another host.
#include "app/state/GoogleEndpointOverride.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

TEST(GoogleEndpointOverrideTest, OnlyALoopbackHttpURLIsHonoured) {
    const struct {
        const char* url;
        bool honoured;
    } cases[] = {
        {"http://127.0.0.1:8080/", true},
        {"http://127.0.0.1:8080", true},
        {"http://[::1]:9000/", true},
        {"http://localhost:9000/", true},
        {"https://127.0.0.1:8080/", false},
        {"http://example.com/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://user:secret@127.0.0.1:8080/", false},
        {"http://127.0.0.1@example.com/", false},
        {"http://127.0.0.1:8080/?next=http://example.com", false},
        {"file:///tmp/token", false},
        {"127.0.0.1:8080", false},
    };
    for (const auto& each : cases) {
        const auto endpoints =
            GoogleEndpointOverride::fromEnvironment({{GoogleEndpointOverride::variable, each.url}});
        EXPECT_EQ(endpoints.has_value(), each.honoured) << each.url;
    }
}

TEST(GoogleEndpointOverrideTest, TheEndpointsLieUnderTheStandInsBaseURL) {
    const auto endpoints = GoogleEndpointOverride::fromEnvironment(
        {{GoogleEndpointOverride::variable, "http://127.0.0.1:8080"}});
    ASSERT_TRUE(endpoints);
    EXPECT_EQ(endpoints->tokenEndpoint, "http://127.0.0.1:8080/token");
    EXPECT_EQ(endpoints->revocationEndpoint, "http://127.0.0.1:8080/revoke");
    EXPECT_EQ(endpoints->gmailBaseURL, "http://127.0.0.1:8080/gmail/v1/");
}

TEST(GoogleEndpointOverrideTest, WithoutTheVariableGoogleItselfIsUsed) {
    EXPECT_FALSE(GoogleEndpointOverride::fromEnvironment({}));
    EXPECT_FALSE(GoogleEndpointOverride::fromEnvironment({{GoogleEndpointOverride::variable, ""}}));
}

} // namespace
} // namespace corvane::testing
