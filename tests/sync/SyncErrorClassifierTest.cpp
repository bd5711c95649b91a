#include "core/sync/SyncErrorClassifier.h"

#include "core/auth/OAuthError.h"
#include "core/gmail/GmailAPIError.h"
#include "core/model/AccountSyncError.h"
#include "core/sync/SyncSchedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace corvane {
namespace {

using namespace std::chrono_literals;

template <typename Error> AccountSyncError wrapped(const Error& error) {
    return AccountSyncError("a", std::make_exception_ptr(error));
}

TEST(SyncErrorClassifier, OnlyFailuresTheUserMustFixBySigningInCount) {
    struct Case {
        const char* name;
        std::function<bool()> classify;
        bool expected;
    };
    const auto check = [](const auto& error) { return SyncErrorClassifier::isAuthFailure(error); };
    const Case cases[] = {
        {"gmail not authenticated", [&] { return check(GmailAPIError::notAuthenticated()); }, true},
        {"gmail rate limited", [&] { return check(GmailAPIError::rateLimited()); }, false},
        {"gmail history too old", [&] { return check(GmailAPIError::historyTooOld()); }, false},
        {"oauth not authorized", [&] { return check(OAuthError::notAuthorized("google:a")); }, true},
        {"oauth missing read access", [&] { return check(OAuthError::missingGmailReadAccess({}, {})); },
         true},
        {"oauth client unavailable", [&] { return check(OAuthError::clientUnavailable("google:a")); }, true},
        {"oauth denied", [&] { return check(OAuthError::authorizationDenied("no")); }, true},
        {"oauth missing refresh token", [&] { return check(OAuthError::missingRefreshToken()); }, true},
        {"oauth endpoint unavailable", [&] { return check(OAuthError::tokenEndpointUnavailable(503)); },
         false},
        {"oauth no client", [&] { return check(OAuthError::noClient()); }, false},
        {"oauth invalid response", [&] { return check(OAuthError::invalidTokenResponse()); }, false},
        {"wrapped not authenticated", [&] { return check(wrapped(GmailAPIError::notAuthenticated())); },
         true},
        {"wrapped twice", [&] { return check(wrapped(wrapped(OAuthError::notAuthorized("google:a")))); },
         true},
        {"wrapped rate limit", [&] { return check(wrapped(GmailAPIError::rateLimited())); }, false},
        {"anything else", [&] { return check(std::runtime_error("disk full")); }, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.classify(), c.expected) << c.name;
    }
}

TEST(SyncErrorClassifier, ASignInFailureParksTheAccountAndARateLimitBacksOff) {
    const std::chrono::system_clock::time_point now{std::chrono::seconds{1'700'000'000}};
    SyncSchedule schedule(SyncBackoffPolicy::standard(), [] { return 0.0; });
    EXPECT_TRUE(schedule.recordFailure("a", wrapped(GmailAPIError::notAuthenticated()), now));
    EXPECT_FALSE(schedule.isDue("a", now + 24h));

    EXPECT_FALSE(schedule.recordFailure("b", wrapped(GmailAPIError::rateLimited()), now));
    EXPECT_EQ(schedule.failureCount("b"), 1);
    EXPECT_EQ(schedule.nextAttempt("b"), now + 60s);
}

TEST(AccountSyncError, DescribesItselfByTheUnderlyingError) {
    const auto error = wrapped(GmailAPIError::rateLimited());
    EXPECT_STREQ(error.what(), GmailAPIError::rateLimited().what());
    EXPECT_EQ(error.accountId(), "a");
}

} // namespace
} // namespace corvane
