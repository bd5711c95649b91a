#include "core/auth/GoogleOAuthTokenService.h"
#include "core/auth/InMemoryTokenStore.h"
#include "core/auth/OAuthError.h"
#include "core/auth/StoredOAuthTokens.h"
#include "core/auth/TokenRefreshCoordinator.h"
#include "core/platform/HttpClient.h"
#include "tests/auth/GoogleStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::idTokenWithPayload;
using testing::LoopbackResponse;
using testing::tokenBody;

const std::string gmailScope(GoogleOAuthConfiguration::gmailReadOnlyScope);

class CodeExchangeTest : public ::testing::Test {
protected:
    GoogleAccountAuthorization exchange() {
        return google.service(tokens)->exchangeAuthorizationCode("code-1", "verifier-1",
                                                                 "http://127.0.0.1:4000");
    }

    // Runs an exchange that has to fail and returns its error for comparison. On the way it checks
    // that no token set was stored for the default account. If the exchange succeeds, the test is
    // already marked as failed and the returned error merely fills the return value.
    OAuthError failure() {
        try {
            exchange();
        } catch (const OAuthError& error) {
            EXPECT_EQ(tokens->read("google:ada@example.com"), std::nullopt);
            return error;
        }
        ADD_FAILURE() << "the exchange succeeded";
        return OAuthError::noClient();
    }

    testing::GoogleStandIn google;
    std::shared_ptr<InMemoryTokenStore> tokens = std::make_shared<InMemoryTokenStore>();
};

TEST_F(CodeExchangeTest, StoresTheTokenSetUnderTheProfileAddress) {
    // The scope text has two spaces after "openid". Splitting it must still find the Gmail scope,
    // and the stored set must keep the text exactly as received.
    google.queueToken(
        LoopbackResponse::json(200, tokenBody("access-1", "refresh-1", "openid  " + gmailScope + " email")));
    EXPECT_EQ(exchange(), (GoogleAccountAuthorization{"ada@example.com", "google:ada@example.com"}));

    const auto stored = StoredOAuthTokens::decode(*tokens->read("google:ada@example.com"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (StoredOAuthTokens{"access-1", "refresh-1", google.clock.now() + 3600s,
                                          "openid  " + gmailScope + " email", "Bearer", "client-1"}));

    const auto form = google.requests("/token").at(0);
    EXPECT_EQ(form.formValue("code"), "code-1");
    EXPECT_EQ(form.formValue("code_verifier"), "verifier-1");
    EXPECT_EQ(form.formValue("grant_type"), "authorization_code");
    EXPECT_EQ(form.formValue("redirect_uri"), "http://127.0.0.1:4000");
    EXPECT_EQ(form.formValue("client_id"), "client-1");
    EXPECT_EQ(form.formValue("client_secret"), "secret-1");
    const auto profile = google.requests("/gmail/v1/users/me/profile").at(0);
    // With no identity token in the answer, the address comes from the Gmail profile, and that
    // request already uses the access token just received.
    EXPECT_EQ(profile.headers.value("Authorization"), "Bearer access-1");
}

TEST_F(CodeExchangeTest, IdentityTokenNamesTheAccountWithoutAskingGmail) {
    google.queueToken(LoopbackResponse::json(
        200, tokenBody("access-1", "refresh-1", gmailScope,
                       idTokenWithPayload(R"({"email":"google:grace@example.com"})"))));
    // An address that itself starts with "google:" serves as the reference unchanged; the prefix
    // is not added twice.
    EXPECT_EQ(exchange(),
              (GoogleAccountAuthorization{"google:grace@example.com", "google:grace@example.com"}));
    EXPECT_TRUE(google.requests("/gmail/v1/users/me/profile").empty());
}

TEST_F(CodeExchangeTest, RefusedGrants) {
    const std::string idToken = idTokenWithPayload(R"({"email":"ada@example.com"})");
    struct Case {
        std::string body;
        OAuthError expected;
    };
    // The rows also fix the order of the checks. The first lacks both refresh token and Gmail
    // scope and reports the refresh token. The fourth lacks the scope and has an unreadable
    // identity token: it reports the scope, just without an address. Scopes are compared whole, so
    // the right one with an "x" appended does not count. Once the scope is there, an identity
    // token that is present but unusable is an error, not a reason to ask the profile.
    const std::vector<Case> cases = {
        {tokenBody("a", "", "openid"), OAuthError::missingRefreshToken()},
        {tokenBody("a", "r", "openid email", idToken),
         OAuthError::missingGmailReadAccess("ada@example.com", {"openid", "email"})},
        {tokenBody("a", "r", "", idToken), OAuthError::missingGmailReadAccess("ada@example.com", {})},
        {tokenBody("a", "r", gmailScope + "x", "not-a-jwt"),
         OAuthError::missingGmailReadAccess(std::nullopt, {gmailScope + "x"})},
        {tokenBody("a", "r", gmailScope, idTokenWithPayload(R"({"sub":"1"})")), OAuthError::invalidIdToken()},
        {tokenBody("a", "r", gmailScope, "header.!!!.sig"), OAuthError::invalidIdToken()},
        {tokenBody("a", "r", gmailScope, "onlyonepiece"), OAuthError::invalidIdToken()},
        {tokenBody("a", "r", gmailScope, idTokenWithPayload("[1]")), OAuthError::invalidIdToken()},
    };
    for (const auto& testCase : cases) {
        google.queueToken(LoopbackResponse::json(200, testCase.body));
        EXPECT_EQ(failure(), testCase.expected) << testCase.body;
    }
    // The identity token failed, so Gmail was never asked.
    EXPECT_TRUE(google.requests("/gmail/v1/users/me/profile").empty());
}

TEST_F(CodeExchangeTest, ProfileWithoutAddressFails) {
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-1")));
    // A missing address and an empty one are treated alike, since neither can name an account.
    for (const std::string body : {R"({"historyId":"1"})", R"({"emailAddress":""})"}) {
        google.setProfileResponse(LoopbackResponse::json(200, body));
        EXPECT_EQ(failure(), OAuthError::missingAccountEmail()) << body;
    }
}

TEST_F(CodeExchangeTest, WithoutClientNothingIsSent) {
    auto service = google.service(tokens, GoogleOAuthClients{});
    try {
        service->exchangeAuthorizationCode("code", "verifier", "http://127.0.0.1:1");
        FAIL();
    } catch (const OAuthError& error) {
        EXPECT_EQ(error, OAuthError::noClient());
    }
    // The missing client is noticed before any request, so the one-time code is not spent on an
    // attempt that cannot succeed.
    EXPECT_TRUE(google.requests("/token").empty());
}

class SignOutTest : public ::testing::Test {
protected:
    // Puts one complete token set in the store. A test may call this again to restore the set
    // after a sign-out has deleted it.
    void SetUp() override {
        tokens->save(StoredOAuthTokens{"access-1", "refresh-1", google.clock.now() + 3600s, std::nullopt,
                                       "Bearer", "client-1"}
                         .encoded(),
                     reference);
    }

    const std::string reference = "google:ada@example.com";
    testing::GoogleStandIn google;
    std::shared_ptr<InMemoryTokenStore> tokens = std::make_shared<InMemoryTokenStore>();
};

TEST_F(SignOutTest, RevokesTheRefreshTokenWithoutCredentialsAndDeletes) {
    EXPECT_EQ(google.service(tokens)->signOut(reference).error(), nullptr);
    EXPECT_EQ(tokens->read(reference), std::nullopt);
    const auto revocations = google.requests("/revoke");
    ASSERT_EQ(revocations.size(), 1u);
    // Comparing the whole form shows that the token is its only field; a client id or secret would
    // make the list longer.
    EXPECT_EQ(revocations[0].formFields(),
              (std::vector<std::pair<std::string, std::string>>{{"token", "refresh-1"}}));
}

TEST_F(SignOutTest, AlreadyRevokedTokenIsNoError) {
    // Google answers this way when the token is no longer valid. The aim of the sign-out is then
    // already met, so the refusal is not passed on as an error.
    google.setRevokeResponse(LoopbackResponse::json(400, R"({"error":"invalid_token"})"));
    EXPECT_EQ(google.service(tokens)->signOut(reference).error(), nullptr);
    EXPECT_EQ(tokens->read(reference), std::nullopt);
}

TEST_F(SignOutTest, FailedRevocationIsReportedAndTheSetStillDeleted) {
    google.setRevokeResponse(LoopbackResponse::json(503, "{}"));
    auto outcome = google.service(tokens)->signOut(reference);
    // The two halves of a sign-out are reported separately: the revocation failed, yet the local
    // set was deleted. error() still returns the revocation's failure, so a caller that looks only
    // there learns of it.
    ASSERT_NE(outcome.revocationError, nullptr);
    EXPECT_EQ(outcome.deletionError, nullptr);
    EXPECT_THROW(std::rethrow_exception(outcome.error()), OAuthError);
    EXPECT_EQ(tokens->read(reference), std::nullopt);

    // No network at all: the transport error comes back.
    SetUp();
    // Port 1 on the loopback address normally has no listener, so the connection is refused. The
    // exception type tells this apart from a refusal by Google, which arrives as an OAuthError.
    auto unreachable = google.configuration().with(std::nullopt, "http://127.0.0.1:1/revoke");
    outcome = google.service(tokens, GoogleOAuthClients{unreachable})->signOut(reference);
    ASSERT_NE(outcome.error(), nullptr);
    EXPECT_THROW(std::rethrow_exception(outcome.error()), HttpTransportError);
    EXPECT_EQ(tokens->read(reference), std::nullopt);
}

TEST_F(SignOutTest, NothingStoredOnlyDeletes) {
    tokens->remove(reference);
    EXPECT_EQ(google.service(tokens)->signOut(reference).error(), nullptr);
    // Without a stored set there is no token to revoke, so Google is not contacted.
    EXPECT_TRUE(google.requests("/revoke").empty());
}

// Google holds its answer. Quitting ends the wait and keeps the set, for a sign-out that can
// still revoke it later; a set that a newer sign-in stored meanwhile is never deleted.
TEST_F(SignOutTest, WhileGoogleHoldsItsAnswerAStopKeepsTheSetAndANewerSetSurvives) {
    const std::string first = *tokens->read(reference);
    const std::string newer = StoredOAuthTokens{"access-2",   "refresh-2", google.clock.now() + 3600s,
                                                std::nullopt, "Bearer",    "client-1"}
                                  .encoded();
    struct Case {
        const char* name;
        bool stop;
        bool signInMeanwhile;
        std::optional<std::string> storedAfter;
    };
    // The last column is what the store must hold in the end: the old set after a stop, the newer
    // set after a sign-in, and nothing after a plain sign-out.
    const Case cases[] = {
        {"stopped", true, false, first},
        {"answered after a newer sign-in", false, true, newer},
        {"answered", false, false, std::nullopt},
    };
    for (const auto& [name, stop, signInMeanwhile, storedAfter] : cases) {
        tokens->save(first, reference);
        google.holdRevocations();
        const std::size_t revocations = google.requests("/revoke").size();
        std::stop_source quitting;
        // The service is created before the thread starts and lives in the lambda. The first set
        // is passed along as the one to delete, which lets the sign-out leave a set alone that has
        // replaced it.
        auto signingOut = std::async(std::launch::async, [&, service = google.service(tokens)] {
            return service->signOut(reference, quitting.get_token(), first);
        });
        // Only when the request has arrived is the sign-out known to be waiting for Google. A stop
        // or a save before that point would test a different moment.
        ASSERT_TRUE(google.waitForRevocations(revocations + 1, 60s)) << name;
        if (signInMeanwhile) {
            tokens->save(newer, reference);
        }
        if (stop) {
            quitting.request_stop();
            // Google still holds its answer: only the stop can end the wait.
            EXPECT_EQ(signingOut.wait_for(60s), std::future_status::ready) << name;
        }
        google.releaseRevocations();
        const SignOutOutcome outcome = signingOut.get();
        EXPECT_EQ(outcome.stopped(), stop) << name;
        EXPECT_EQ(outcome.deletionError, nullptr) << name;
        EXPECT_EQ(tokens->read(reference), storedAfter) << name;
        // Even when a newer set was stored meanwhile, the token sent for revocation is the old
        // one.
        EXPECT_EQ(google.requests("/revoke").back().formValue("token"), "refresh-1") << name;
    }
}

TEST(TokenRefreshCoordinatorTest, CallerHandedItsOwnStaleTokenRefreshesAgain) {
    TokenRefreshCoordinator coordinator;
    // The second argument is the token the caller already holds. This refresh returns that same
    // T1, so its result cannot help a caller who comes back with T1.
    EXPECT_EQ(coordinator.refresh("r", "T1", [] { return std::string("T1"); }), "T1");
    std::atomic<int> runs = 0;
    EXPECT_EQ(coordinator.refresh("r", "T1",
                                  [&] {
                                      ++runs;
                                      return std::string("T2");
                                  }),
              "T2");
    // The operation has to run for the second call; handing out the earlier T1 again would leave
    // the count at zero.
    EXPECT_EQ(runs, 1);
    // An exception thrown by the operation reaches the caller of refresh.
    EXPECT_THROW(coordinator.refresh("r", "x", []() -> std::string { throw OAuthError::noClient(); }),
                 OAuthError);
}

// A gate that operations wait on until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;

    // Reports the arrival, then blocks until the gate is open. One condition variable serves both
    // flags, so every change wakes all waiters and each checks its own flag. The flags are never
    // reset: an early release lets a later pass straight through.
    void pass() {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void waitEntered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(TokenRefreshCoordinatorTest, NoSecondRequestWhileARefreshIsInFlight) {
    TokenRefreshCoordinator coordinator;
    Gate first;
    Gate second;
    std::atomic<int> inFlight = 0;
    std::atomic<int> most = 0;
    // Each operation stays in flight until its gate opens, which lets the test decide when
    // refreshes overlap. The gate is passed by pointer because the test and the operation must
    // share the same one.
    auto operation = [&](Gate* gate, std::string token) {
        return [&inFlight, &most, gate, token] {
            // The increment returns the count including this operation, so two overlapping
            // refreshes would raise the peak to 2.
            most = std::max(most.load(), ++inFlight);
            gate->pass();
            --inFlight;
            return token;
        };
    };
    std::string a;
    std::string b;
    std::thread callerA([&] { a = coordinator.refresh("r", "T0", operation(&first, "T1")); });
    // A must be inside its operation before B starts, or B could become the first to refresh.
    first.waitEntered();
    // B already holds T1, so the shared result does not help it: it starts a refresh of its own.
    std::thread callerB([&] { b = coordinator.refresh("r", "T1", operation(&second, "T2")); });
    first.release();
    callerA.join();
    // A has returned and B is now known to be inside its operation, so B's refresh is the one in
    // flight when C arrives.
    second.waitEntered();
    // A's refresh has ended while B's runs: C must join B's rather than run a second request.
    Gate third;
    std::string c;
    std::thread callerC([&] { c = coordinator.refresh("r", "T0", operation(&third, "T3")); });
    {
        // Give a wrongly started third request the chance to show itself before B ends.
        std::unique_lock lock(third.mutex);
        // This returns at once if the third operation starts; otherwise it takes the full 200 ms.
        // The enclosing block gives the mutex back before release locks it, which would otherwise
        // deadlock.
        third.changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return third.entered; });
    }
    // The third gate opens first, so a third operation that did start can finish and callerC can
    // be joined instead of hanging.
    third.release();
    second.release();
    callerB.join();
    callerC.join();
    EXPECT_EQ(a, "T1");
    EXPECT_EQ(b, "T2");
    // A peak of 1 means that no two operations ever overlapped, although three callers asked for
    // the same reference.
    EXPECT_EQ(most, 1);
}

} // namespace
} // namespace corvane
