#include "core/auth/GoogleOAuthTokenService.h"

#include "core/auth/InMemoryTokenStore.h"
#include "core/auth/OAuthError.h"
#include "core/auth/StoredOAuthTokens.h"
#include "tests/auth/GoogleStandIn.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackResponse;
using testing::tokenBody;

const std::string reference = "google:ada@example.com";

class TokenServiceTest : public ::testing::Test {
protected:
    // Replaces the whole store instead of one entry. A service built earlier still holds the
    // previous store, so call this before google.service(tokens). A negative remaining gives a set
    // that has already expired.
    void store(const std::string& accessToken, std::chrono::seconds remaining,
               std::optional<std::string> clientId = "client-1",
               std::optional<std::string> scope = "scope-a") {
        tokens = std::make_shared<InMemoryTokenStore>();
        stored = StoredOAuthTokens{accessToken,      "refresh-1", google.clock.now() + remaining,
                                   std::move(scope), "Bearer",    std::move(clientId)};
        tokens->save(stored.encoded(), reference);
    }

    // Both optionals are dereferenced unchecked, so a decodable set must already be saved under
    // the reference.
    StoredOAuthTokens current() { return *StoredOAuthTokens::decode(*tokens->read(reference)); }

    // Only OAuthError is caught; another exception type escapes and fails the test by itself.
    OAuthError failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const OAuthError& error) {
            return error;
        }
        ADD_FAILURE() << "no OAuthError";
        // Reached only after the failure has been recorded, so this value merely satisfies the
        // return type and cannot turn the test green.
        return OAuthError::noClient();
    }

    testing::GoogleStandIn google;
    std::shared_ptr<InMemoryTokenStore> tokens = std::make_shared<InMemoryTokenStore>();
    StoredOAuthTokens stored;
};

TEST_F(TokenServiceTest, StoredTokenIsHandedOutWhileMoreThanTheLeewayRemains) {
    store("access-1", 121s);
    auto service = google.service(tokens);
    EXPECT_EQ(service->accessToken("ada@example.com"), "access-1");
    EXPECT_EQ(google.requests("/token").size(), 0u);

    // Together with the 121s case above, this pins the boundary: 121 seconds left is handed out,
    // exactly 120 is refreshed. Zero and an hour past expiry take the same path.
    for (const auto remaining : {120s, 0s, -3600s}) {
        store("access-1", remaining);
        // The empty strings make tokenBody omit the refresh token and scope. 3599 differs from its
        // default of 3600, so the expiry check below shows that the value came from this answer.
        google.queueToken(LoopbackResponse::json(200, tokenBody("access-2", "", "", "", 3599)));
        auto refreshing = google.service(tokens);
        EXPECT_EQ(refreshing->accessToken("ada@example.com"), "access-2") << remaining.count();
        const auto saved = current();
        EXPECT_EQ(saved.expiresAt, google.clock.now() + 3599s);
        // Google left out the refresh token and the scope: the stored ones stay.
        EXPECT_EQ(saved.refreshToken, "refresh-1");
        EXPECT_EQ(saved.scope, "scope-a");
        EXPECT_EQ(saved.tokenType, "Bearer");
    }
    // One post for each of the three rounds; the 121s call added none.
    const auto requests = google.requests("/token");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].formValue("grant_type"), "refresh_token");
    EXPECT_EQ(requests[0].formValue("refresh_token"), "refresh-1");
    EXPECT_EQ(requests[0].formValue("client_id"), "client-1");
    EXPECT_EQ(requests[0].formValue("client_secret"), "secret-1");
}

TEST_F(TokenServiceTest, RefreshTakesNewRefreshTokenAndScopeWhenGoogleSendsThem) {
    store("access-1", 10s);
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-2", "refresh-9", "scope-b")));
    EXPECT_EQ(google.service(tokens)->accessToken("ada@example.com"), "access-2");
    EXPECT_EQ(current().refreshToken, "refresh-9");
    EXPECT_EQ(current().scope, "scope-b");
}

TEST_F(TokenServiceTest, ForcedRefreshPostsEvenWhileTheStoredTokenIsFresh) {
    store("access-1", 3600s);
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-2")));
    auto service = google.service(tokens);
    // With 3600 seconds left only the second argument can cause the post.
    EXPECT_EQ(service->accessToken("ada@example.com", true), "access-2");
    EXPECT_EQ(google.requests("/token").size(), 1u);
}

// A store another process writes to right after our first read, as the command-line tool may.
class StoreChangedAfterFirstRead final : public TokenStore {
public:
    explicit StoreChangedAfterFirstRead(std::string later) : later_(std::move(later)) {}
    void save(const std::string& value, const std::string& key) override { inner_.save(value, key); }
    void remove(const std::string& key) override { inner_.remove(key); }
    // The value is fetched before the swap, so the first caller gets the old set and the next read
    // finds the later one. The flag limits this to one swap, so a set saved afterwards is not
    // overwritten.
    std::optional<std::string> read(const std::string& key) override {
        auto value = inner_.read(key);
        if (!changed_) {
            changed_ = true;
            inner_.save(later_, key);
        }
        return value;
    }

private:
    InMemoryTokenStore inner_;
    std::string later_;
    bool changed_ = false;
};

TEST_F(TokenServiceTest, RefreshTakesOverATokenRefreshedElsewhere) {
    StoredOAuthTokens elsewhere{"access-elsewhere", "refresh-1", google.clock.now() + 3600s,
                                std::nullopt,       "Bearer",    "client-1"};
    for (const bool forced : {false, true}) {
        auto changing = std::make_shared<StoreChangedAfterFirstRead>(elsewhere.encoded());
        auto stale = elsewhere;
        stale.accessToken = "access-old";
        stale.expiresAt = google.clock.now() + (forced ? 3600s : 30s);
        changing->save(stale.encoded(), reference);
        EXPECT_EQ(google.service(changing)->accessTokenForReference(reference, forced), "access-elsewhere");
    }
    EXPECT_EQ(google.requests("/token").size(), 0u);
}

TEST_F(TokenServiceTest, ConcurrentCallersShareOneRefresh) {
    store("access-1", 0s);
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    // Keeps the first refresh in flight until the test opens the gate. The hook captures locals by
    // reference, so no token request may arrive after this test body ends.
    google.setTokenHook([&] {
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return open; });
    });
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-2")));
    auto service = google.service(tokens);

    // Sized up front and never resized: each thread writes its own element without a lock, and the
    // results are read after the joins.
    std::vector<std::string> answers(4);
    std::vector<std::thread> callers;
    for (std::size_t index = 0; index < answers.size(); ++index) {
        callers.emplace_back([&, index] { answers[index] = service->accessToken("ada@example.com"); });
    }
    // Waits until a refresh has reached the server. This relies on the request being listed before
    // its handler returns, since the handler is blocked until the gate opens.
    while (google.requests("/token").empty()) {
        std::this_thread::yield();
    }
    {
        // Setting the flag under the mutex prevents a lost wakeup between the hook's check of it
        // and its sleep.
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    for (auto& caller : callers) {
        caller.join();
    }
    for (const auto& answer : answers) {
        EXPECT_EQ(answer, "access-2");
    }
    EXPECT_EQ(google.requests("/token").size(), 1u);
}

TEST_F(TokenServiceTest, ClientRules) {
    // A set without a client id is refreshed with the installed client and then names it.
    store("access-1", 0s, std::nullopt);
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-2")));
    EXPECT_EQ(google.service(tokens)->accessToken("ada@example.com"), "access-2");
    EXPECT_EQ(current().clientId, "client-1");

    // A set of another client cannot be refreshed, and stays as it was.
    store("access-1", 0s, "client-gone");
    // Compares the raw stored text, so a rewrite that changes any field shows up.
    const auto before = tokens->read(reference);
    EXPECT_EQ(failure([&] { google.service(tokens)->accessToken("ada@example.com"); }),
              OAuthError::clientUnavailable(reference));
    EXPECT_EQ(tokens->read(reference), before);

    // Without any client either.
    store("access-1", 0s, std::nullopt);
    EXPECT_EQ(failure([&] { google.service(tokens, GoogleOAuthClients{})->accessToken("ada@example.com"); }),
              OAuthError::clientUnavailable(reference));
}

TEST_F(TokenServiceTest, FailedRefreshLeavesTheStoredSet) {
    store("access-1", 0s);
    const auto before = tokens->read(reference);
    google.queueToken(LoopbackResponse::json(400, R"({"error":"invalid_grant"})"));
    EXPECT_EQ(failure([&] { google.service(tokens)->accessToken("ada@example.com"); }),
              OAuthError::authorizationDenied("HTTP 400: invalid_grant"));
    // A 200 status is not enough: a body that isn't JSON gives a different error from a refusal.
    // The set is still expired after the first failure, so this second call posts again.
    google.queueToken(LoopbackResponse::text(200, "<html></html>", "text/html"));
    EXPECT_EQ(failure([&] { google.service(tokens)->accessToken("ada@example.com"); }),
              OAuthError::invalidTokenResponse());
    EXPECT_EQ(tokens->read(reference), before);
}

TEST_F(TokenServiceTest, MissingOrUnreadableSetIsSignedOut) {
    // The fixture starts with an empty store, which covers the missing set. The service shares
    // this store, so the loop saves into it directly; store() would swap in another one the
    // service never sees.
    auto service = google.service(tokens);
    EXPECT_EQ(failure([&] { service->accessToken("ada@example.com"); }),
              OAuthError::notAuthorized(reference));
    // In turn: no JSON at all, an expiry given as a string instead of a number, and no refresh
    // token.
    for (const std::string text :
         {"not json",
          R"({"accessToken":"a","refreshToken":"r","expiresAt":"1700000000","tokenType":"Bearer"})",
          R"({"accessToken":"a","expiresAt":1700000000,"tokenType":"Bearer"})"}) {
        tokens->save(text, reference);
        EXPECT_EQ(failure([&] { service->accessToken("ada@example.com"); }),
                  OAuthError::notAuthorized(reference))
            << text;
    }
}

TEST(StoredOAuthTokensTest, StoredFormRoundTripsAndToleratesMissingOptionals) {
    const StoredOAuthTokens full{"a", "r",      std::chrono::system_clock::time_point(1'700'000'000'500ms),
                                 "s", "Bearer", "c"};
    EXPECT_EQ(StoredOAuthTokens::decode(full.encoded()), full);
    // Fields come in another order, scope is null, clientId is absent and "x" is unknown. The
    // fraction .25 must survive as 250 milliseconds.
    const auto minimal = StoredOAuthTokens::decode(
        R"({"tokenType":"Bearer","expiresAt":1700000000.25,"refreshToken":"r","accessToken":"a","scope":null,"x":[]})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->scope, std::nullopt);
    EXPECT_EQ(minimal->clientId, std::nullopt);
    EXPECT_EQ(minimal->expiresAt.time_since_epoch(), 1'700'000'000'250ms);
}

TEST(TokenReferenceTest, PrefixIsAddedOnce) {
    EXPECT_EQ(GoogleOAuthTokenService::tokenReference("ada@example.com"), "google:ada@example.com");
    EXPECT_EQ(GoogleOAuthTokenService::tokenReference("google:ada@example.com"), "google:ada@example.com");
    // The prefix match is case-sensitive, so "Google:" counts as part of the account name.
    EXPECT_EQ(GoogleOAuthTokenService::tokenReference("Google:x"), "google:Google:x");
}

} // namespace
} // namespace corvane
