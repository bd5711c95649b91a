#include "core/auth/GoogleOAuthSignIn.h"

#include "core/auth/FileTokenStore.h"
#include "core/auth/OAuthBrowserPage.h"
#include "core/auth/OAuthError.h"
#include "core/auth/OAuthLoopbackRequest.h"
#include "core/auth/PKCE.h"
#include "core/auth/StoredOAuthTokens.h"
#include "core/base/CancellationError.h"
#include "core/notify/AppLog.h"
#include "core/notify/CorvaneAppError.h"
#include "core/notify/InMemoryUnifiedLog.h"
#include "tests/auth/BrowserStandIn.h"
#include "tests/auth/GoogleStandIn.h"
#include "tests/auth/SteppingClock.h"
#include "tests/support/FileAppearance.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::BrowserStandIn;
using testing::LoopbackResponse;
using testing::tokenBody;

// The codes differ so that a test can tell which redirect an exchange belongs to, and so that
// TearDown has exact strings to look for.
const std::string firstCode = "4/0AcvDMrFirstCodeValue";
const std::string secondCode = "4/0AcvDMrSecondCodeValue";
const std::string thirdCode = "4/0AcvDMrThirdCodeValue";

// The only refusal that makes a sign-in wait for another code. Both fields return in the final
// message as "HTTP 400: invalid_grant (Bad Request)".
const std::string invalidGrant = R"({"error":"invalid_grant","error_description":"Bad Request"})";

// The user's side: a browser that follows the authorization address to a redirect of our
// choosing, and keeps what the listener answered.
class Browser {
public:
    // Builds the redirect's query from the authorization request's items; nothing sends none.
    using Redirect = std::function<std::optional<std::string>(const std::vector<QueryItem>& request)>;

    explicit Browser(Redirect redirect) : redirect_(std::move(redirect)) {}

    // The returned function refers to this object, so the browser must outlive the sign-in.
    GoogleOAuthSignIn::OpenBrowser opener() {
        return [this](const std::string& url) {
            authorizationURL = url;
            // Stored before the redirect is built, because send() takes the redirect_uri from it.
            // When redirect_ gives nothing, the browser stays silent and the listener keeps
            // waiting.
            request = queryItems(url);
            if (auto query = redirect_(request)) {
                send(*query);
            }
        };
    }

    // Another redirect to the same address, as Google sends after a retried sign-in.
    void send(const std::string& query) {
        const std::string target = value("redirect_uri") + "/?" + query;
        // Redirects can also be sent from Google's token hook while the test thread is busy with
        // the sign-in, so the list needs a lock.
        std::lock_guard lock(mutex_);
        // The future has to be kept. One returned by std::async blocks in its destructor, so
        // dropping it would hold up this call until the page arrives, and the page comes only
        // after the sign-in has moved on. The target is captured by value for the new thread.
        answers_.push_back(std::async(std::launch::async, [target] { return BrowserStandIn::open(target); }));
    }

    // A missing item and one without a value both give an empty string, and the first of several
    // equal names wins.
    std::string value(const std::string& name) const {
        for (const auto& item : request) {
            if (item.name == name) {
                return item.value.value_or("");
            }
        }
        return {};
    }

    // The page of every answered redirect, in the order sent.
    std::vector<std::string> pages() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> pages;
        for (auto& answer : answers_) {
            pages.push_back(BrowserStandIn::body(answer.get().value_or("")));
        }
        // A future can be read only once, so the list is emptied and a later call reports only
        // newer redirects.
        answers_.clear();
        return pages;
    }

    std::string authorizationURL;
    std::vector<QueryItem> request;

private:
    Redirect redirect_;
    std::mutex mutex_;
    std::vector<std::future<std::optional<std::string>>> answers_;
};

// Echoes the state of the request, as Google does, since the sign-in refuses a code without the
// matching state. An empty code gives "code=&state=...", which tests the missing code with a valid
// state.
std::string codeRedirect(const std::string& code, const std::vector<QueryItem>& request) {
    for (const auto& item : request) {
        if (item.name == "state") {
            return "code=" + code + "&state=" + *item.value +
                   "&scope=" + std::string(GoogleOAuthConfiguration::gmailReadOnlyScope);
        }
    }
    return "code=" + code;
}

// Tests compare the complete page, so wording and outcome are both fixed here.
std::string failurePage(const std::string& detail) {
    return OAuthBrowserPage::html(OAuthBrowserPage::Outcome::failure, "Couldn\u2019t sign in", detail,
                                  "Try again from Corvane.");
}

class GoogleOAuthSignInTest : public ::testing::Test {
protected:
    // The log is installed process-wide, so TearDown takes it out again before the next test
    // installs its own.
    void SetUp() override { AppLog::setUnifiedLog(log); }
    void TearDown() override {
        AppLog::setUnifiedLog(nullptr);
        // Nothing secret ever reaches the log, in either form.
        for (const auto& entry : log->entries()) {
            // The verifier is random for each sign-in, so it is searched for only in tests that
            // copied it from an exchange.
            for (const auto& secret : {firstCode, secondCode, thirdCode, std::string("secret-1"),
                                       std::string("access-1"), std::string("refresh-1"), browserVerifier}) {
                // An empty string is found at position 0 of any text, so an unset verifier would
                // fail each entry.
                if (secret.empty()) {
                    continue;
                }
                EXPECT_EQ(entry.publicText.find(secret), std::string::npos) << entry.publicText;
                EXPECT_EQ(entry.privateText.value_or("").find(secret), std::string::npos)
                    << *entry.privateText;
            }
        }
    }

    GoogleAccountAuthorization signIn(Browser& browser, std::optional<std::string> hint = std::nullopt) {
        return GoogleOAuthSignIn::run(
            server, clients, tokens, hint,
            [this](const GoogleAccountAuthorization& authorization) {
                // Recorded before any error is thrown, so an empty list proves that the callback
                // never ran.
                authorized.push_back(authorization);
                if (onAuthorizedError) {
                    std::rethrow_exception(onAuthorizedError);
                }
            },
            browser.opener(), google.gmailBaseURL());
    }

    // Returns a copy of the expected error so that a test can compare both its value and the page
    // built from its text. An exception of another type passes through and fails the test.
    template <class Error> Error signInFailure(Browser& browser) {
        try {
            signIn(browser);
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "the sign-in did not fail as expected";
        throw;
    }

    // Only the public form is returned, and TearDown looks at the private one.
    std::vector<std::string> loggedLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : log->entries()) {
            lines.push_back(entry.publicText);
        }
        return lines;
    }

    // Members are built in this order, and some need earlier ones: clients takes its configuration
    // from google, tokens its paths from root, and server its clock. Moving one ahead of what it
    // uses would read an unbuilt member.
    std::shared_ptr<InMemoryUnifiedLog> log = std::make_shared<InMemoryUnifiedLog>();
    testing::GoogleStandIn google;
    GoogleOAuthClients clients{google.configuration()};
    testing::TemporaryDirectory root;
    // A real file store, so the tokens saved by a sign-in are encrypted, written and read back as
    // outside the tests.
    std::shared_ptr<TokenStore> tokens = std::make_shared<FileTokenStore>(
        root / "config" / "oauth_tokens.json",
        TokenKeyLocation{root / "config" / "oauth_tokens.key", TokenKeyLocation::Source::generated});
    testing::SteppingClock clock;
    // The clock reaches the listener here, which lets tests fire its time-outs without real
    // waiting.
    LoopbackRedirectServer server{clock};
    std::vector<GoogleAccountAuthorization> authorized;
    std::exception_ptr onAuthorizedError;
    // Set by a test once it has seen the exchange. While it is empty, TearDown skips it.
    std::string browserVerifier;
};

TEST_F(GoogleOAuthSignInTest, FullSignInThenRefreshThenSignOut) {
    // Google's answer is queued before the sign-in starts, as the exchange happens inside run().
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-1", "refresh-1")));
    Browser browser([](const auto& request) { return codeRedirect(firstCode, request); });
    const auto authorization = signIn(browser, "ada@example.com");

    EXPECT_EQ(authorization, (GoogleAccountAuthorization{"ada@example.com", "google:ada@example.com"}));
    // The callback gets the same authorization that run() returns, and gets it once.
    EXPECT_EQ(authorized, std::vector<GoogleAccountAuthorization>{authorization});
    EXPECT_EQ(browser.pages(),
              std::vector<std::string>{OAuthBrowserPage::html(OAuthBrowserPage::Outcome::success, "Connected",
                                                              "ada@example.com", "You can close this tab.")});

    // The request the browser was sent with, and the exchange that followed it.
    EXPECT_TRUE(browser.authorizationURL.starts_with(google.configuration().authorizationEndpoint +
                                                     "?client_id=client-1&"));
    const std::string redirectURI = browser.value("redirect_uri");
    EXPECT_TRUE(redirectURI.starts_with("http://127.0.0.1:"));
    EXPECT_EQ(redirectURI.find('/', 7), std::string::npos);
    EXPECT_EQ(browser.value("login_hint"), "ada@example.com");
    EXPECT_EQ(browser.value("state").size(), 22u);
    const auto exchange = google.requests("/token").at(0);
    EXPECT_EQ(exchange.formValue("code"), firstCode);
    // Both requests must carry the same redirect address, since OAuth ties a code to the one it
    // was issued for.
    EXPECT_EQ(exchange.formValue("redirect_uri"), redirectURI);
    browserVerifier = *exchange.formValue("code_verifier");
    // The browser saw only the challenge. Deriving it again from the verifier in the exchange
    // shows that both requests belong to one PKCE pair.
    EXPECT_EQ(PKCE(browserVerifier).challenge, browser.value("code_challenge"));

    // The listener is gone once the sign-in has ended.
    const auto port = static_cast<std::uint16_t>(std::stoi(redirectURI.substr(17)));
    EXPECT_EQ(BrowserStandIn::get(port, "/?code=again"), std::nullopt);

    // A later Gmail request refreshes the stored token through the same store.
    auto stored = StoredOAuthTokens::decode(*tokens->read("google:ada@example.com"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->refreshToken, "refresh-1");
    EXPECT_EQ(stored->clientId, "client-1");
    // The token still has 60 seconds left, yet the next request must already refresh it, so that
    // it doesn't expire on the way.
    google.clock.set(stored->expiresAt - 60s);
    // This answer brings an empty refresh token. The stored one must survive that, as the
    // revocation below still sends refresh-1.
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-2", "")));
    auto service = google.service(tokens);
    EXPECT_EQ(service->accessToken("ada@example.com"), "access-2");
    EXPECT_EQ(google.requests("/token").at(1).formValue("refresh_token"), "refresh-1");

    // Signing out revokes the refresh token and forgets the set.
    EXPECT_EQ(service->signOut(authorization.tokenReference).error(), nullptr);
    EXPECT_EQ(google.requests("/revoke").at(0).formValue("token"), "refresh-1");
    EXPECT_EQ(tokens->read("google:ada@example.com"), std::nullopt);

    const auto lines = loggedLines();
    // The refresh and the sign-out above add no lines, so these three come from the sign-in alone.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "auth: waiting for the browser on port " + std::to_string(port));
    EXPECT_EQ(lines[1], "auth: browser returned a code");
    EXPECT_TRUE(lines[2].starts_with("auth: Google issued tokens for a")) << lines[2];
    // The line identifies the account only in a shortened form, and the full address must not be
    // in the public text.
    EXPECT_EQ(lines[2].find("ada@example.com"), std::string::npos);
}

TEST_F(GoogleOAuthSignInTest, WithoutClientTheListenerNeverStarts) {
    clients = GoogleOAuthClients{};
    bool opened = false;
    // The missing client is noticed before anything else, so the opener isn't called and no line
    // about waiting for a browser is logged.
    EXPECT_THROW(GoogleOAuthSignIn::run(
                     server, clients, tokens, std::nullopt, [](const auto&) {},
                     [&](const std::string&) { opened = true; }),
                 CorvaneAppError);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(log->entries().empty());
    // Stopping the untouched server is the caller's business and still works.
    server.stop();
}

TEST_F(GoogleOAuthSignInTest, StoppedBeforeTheStartFailsAsCancelled) {
    // The stop is remembered by the server, so a run that begins afterwards ends at once. Without
    // that, a cancellation arriving just before the start would be lost.
    server.stop();
    Browser browser([](const auto&) { return std::nullopt; });
    signInFailure<CancellationError>(browser);
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(GoogleOAuthSignInTest, RefusedRedirectsEndWithTheFailurePage) {
    struct Case {
        std::function<std::string(const std::vector<QueryItem>&)> query;
        std::string message;
    };
    // Each message follows from the first check that fails. A code with a wrong or absent state is
    // refused before it is looked at, and only a matching state gets as far as the missing code.
    const std::vector<Case> cases = {
        // The error is read before the state, which is wrong here.
        {[](const auto&) { return "error=access_denied&state=forged"; }, "access_denied"},
        {[](const auto&) { return "code=" + firstCode + "&state=forged"; }, "state mismatch"},
        {[](const auto&) { return "code=" + firstCode; }, "state mismatch"},
        {[](const auto& request) { return codeRedirect("", request); }, "missing authorization code"},
    };
    for (const auto& testCase : cases) {
        // A listener ends with its sign-in, so each case needs its own.
        testing::SteppingClock caseClock;
        LoopbackRedirectServer caseServer(caseClock);
        Browser browser([&](const auto& request) { return testCase.query(request); });
        try {
            GoogleOAuthSignIn::run(
                caseServer, clients, tokens, std::nullopt, [](const auto&) {}, browser.opener(),
                google.gmailBaseURL());
            ADD_FAILURE() << "signed in";
        } catch (const OAuthError& error) {
            EXPECT_EQ(error, OAuthError::authorizationDenied(testCase.message));
        }
        EXPECT_EQ(browser.pages(), std::vector<std::string>{failurePage(
                                       OAuthError::authorizationDenied(testCase.message).what())});
        // The port must be closed after a refusal too, not only after a success.
        EXPECT_EQ(BrowserStandIn::open(browser.value("redirect_uri") + "/?code=again"), std::nullopt);
    }
    // None of the refused redirects may cost a request to Google.
    EXPECT_TRUE(google.requests("/token").empty());
}

TEST_F(GoogleOAuthSignInTest, RefusedExchangeLeavesNoTokens) {
    // The exchange itself succeeds, but the granted scope is openid alone. Tokens that can't read
    // Gmail are refused before they are stored and before the callback runs.
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-1", "refresh-1", "openid")));
    Browser browser([](const auto& request) { return codeRedirect(firstCode, request); });
    const auto error = signInFailure<OAuthError>(browser);
    EXPECT_EQ(error, OAuthError::missingGmailReadAccess(std::nullopt, {"openid"}));
    EXPECT_EQ(browser.pages(), std::vector<std::string>{failurePage(error.what())});
    EXPECT_EQ(tokens->read("google:ada@example.com"), std::nullopt);
    EXPECT_TRUE(authorized.empty());
}

TEST_F(GoogleOAuthSignInTest, NoBrowserWithinTheTimeOutFails) {
    Browser silent([](const auto&) { return std::nullopt; });
    // The sign-in blocks until its time-out, so it runs on another thread while this one drives
    // the clock.
    auto waiting = std::async(std::launch::async, [&] { return signIn(silent); });
    clock.fireWhenSleeping(300s);
    try {
        // Rethrows here what the sign-in threw on its own thread.
        waiting.get();
        FAIL();
    } catch (const OAuthError& error) {
        EXPECT_EQ(error, OAuthError::authorizationDenied("timed out waiting for browser sign-in"));
    }
    // A browser that arrives after the time-out finds no listener.
    EXPECT_EQ(BrowserStandIn::open(silent.value("redirect_uri") + "/?code=late"), std::nullopt);
}

TEST_F(GoogleOAuthSignInTest, CancellingWhileTheBrowserIsOpenAnswersLaterBrowsersWithStopped) {
    // Tells this thread that the opener has been called. Stopping earlier would test the stop
    // before the start, which throws the same error and would hide the difference.
    std::promise<void> opened;
    Browser silent([&](const auto&) {
        opened.set_value();
        return std::nullopt;
    });
    auto running = std::async(std::launch::async, [&] { return signIn(silent); });
    opened.get_future().wait();
    server.stop();
    EXPECT_THROW(running.get(), CancellationError);
    // The stop has closed the listener, so a redirect that comes afterwards gets no response.
    EXPECT_EQ(BrowserStandIn::open(silent.value("redirect_uri") + "/?code=late"), std::nullopt);
}

TEST_F(GoogleOAuthSignInTest, InvalidGrantWaitsForAnotherCode) {
    Browser browser([](const auto& request) { return codeRedirect(firstCode, request); });
    // While Google refuses the first code, the browser comes back with a second.
    google.setTokenHook([&] {
        // The running exchange is already counted, so the size is 1 during the first and 2 during
        // the second. The second code is therefore sent once, while the first is still being
        // answered.
        if (google.requests("/token").size() == 1) {
            browser.send(codeRedirect(secondCode, browser.request));
        }
    });
    // The answers are used in order: the refusal goes to the first code and the tokens to the
    // second.
    google.queueToken(LoopbackResponse::json(400, invalidGrant));
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-1", "refresh-1")));
    EXPECT_EQ(signIn(browser).email, "ada@example.com");

    const auto exchanges = google.requests("/token");
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[1].formValue("code"), secondCode);
    // Both codes come from one authorization request, so the second exchange must carry the
    // verifier of that same request.
    browserVerifier = *exchanges[1].formValue("code_verifier");
    const auto connected = OAuthBrowserPage::html(OAuthBrowserPage::Outcome::success, "Connected",
                                                  "ada@example.com", "You can close this tab.");
    // The first redirect isn't answered when its code is refused. It is held until the outcome is
    // known, so both tabs show the success.
    EXPECT_EQ(browser.pages(), (std::vector<std::string>{connected, connected}));
    const auto lines = loggedLines();
    // The part between the brackets is left open, and only the start and end of the line are
    // fixed.
    const auto retried = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("auth: code not redeemed (") && line.ends_with("); waiting for another");
    });
    EXPECT_EQ(retried, 1);
}

TEST_F(GoogleOAuthSignInTest, InvalidGrantRetriesEndAfterThreeCodesOrARepeatedOne) {
    // Three different codes, all refused: three exchanges, then the failure page.
    Browser browser([](const auto& request) { return codeRedirect(firstCode, request); });
    // The count includes the running exchange: at 1 the second code follows, at 2 the third, and
    // at 3 nothing more is sent.
    google.setTokenHook([&] {
        const auto sent = google.requests("/token").size();
        if (sent < 3) {
            browser.send(codeRedirect(sent == 1 ? secondCode : thirdCode, browser.request));
        }
    });
    // One queued refusal serves all three exchanges here.
    google.queueToken(LoopbackResponse::json(400, invalidGrant));
    const auto error = signInFailure<OAuthError>(browser);
    EXPECT_EQ(error, OAuthError::authorizationDenied("HTTP 400: invalid_grant (Bad Request)"));
    // Three codes are the limit, so the third refusal ends the sign-in without waiting for a
    // fourth, and all three waiting tabs get the same failure page.
    EXPECT_EQ(google.requests("/token").size(), 3u);
    EXPECT_EQ(browser.pages(), std::vector<std::string>(3, failurePage(error.what())));
}

TEST_F(GoogleOAuthSignInTest, RepeatedCodeIsNeverExchangedTwice) {
    Browser browser([](const auto& request) { return codeRedirect(firstCode, request); });
    // The redirect repeats the code that is being refused. Exchanging it again could not succeed,
    // so the sign-in ends with the first refusal.
    google.setTokenHook([&] { browser.send(codeRedirect(firstCode, browser.request)); });
    google.queueToken(LoopbackResponse::json(400, invalidGrant));
    const auto error = signInFailure<OAuthError>(browser);
    EXPECT_EQ(error, OAuthError::authorizationDenied("HTTP 400: invalid_grant (Bad Request)"));
    EXPECT_EQ(google.requests("/token").size(), 1u);
}

TEST_F(GoogleOAuthSignInTest, InvalidGrantWithoutAFurtherRedirectFails) {
    Browser browser([](const auto& request) { return codeRedirect(firstCode, request); });
    google.queueToken(LoopbackResponse::json(400, invalidGrant));
    auto running = std::async(std::launch::async, [&] { return signIn(browser); });
    // After a refusal the wait for another redirect is 1.5 seconds, far less than the 300 for the
    // first one, so a user whose code failed soon sees the error.
    clock.fireWhenSleeping(1500ms);
    try {
        running.get();
        FAIL();
    } catch (const OAuthError& error) {
        EXPECT_EQ(error, OAuthError::authorizationDenied("HTTP 400: invalid_grant (Bad Request)"));
        // The only tab was held open during that wait and now gets the refusal itself, not a
        // time-out message.
        EXPECT_EQ(browser.pages(), std::vector<std::string>{failurePage(error.what())});
    }
}

TEST_F(GoogleOAuthSignInTest, FailingOnAuthorizedKeepsTheTokensAndShowsItsError) {
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-1", "refresh-1")));
    // The callback is the last step before the page, so its error text becomes the detail of the
    // failure page.
    onAuthorizedError = std::make_exception_ptr(CorvaneError("You signed in as another account."));
    Browser browser([](const auto& request) { return codeRedirect(firstCode, request); });
    EXPECT_THROW(signIn(browser), CorvaneError);
    EXPECT_EQ(browser.pages(), std::vector<std::string>{failurePage("You signed in as another account.")});
    // The tokens were stored before the callback ran, and its failure doesn't take them back.
    EXPECT_NE(tokens->read("google:ada@example.com"), std::nullopt);

    // A cancellation there shows "Sign-in stopped".
    testing::SteppingClock otherClock;
    // The fixture's listener ended with the first sign-in, so the second one needs another.
    LoopbackRedirectServer other(otherClock);
    google.queueToken(LoopbackResponse::json(200, tokenBody("access-1", "refresh-1")));
    Browser again([](const auto& request) { return codeRedirect(secondCode, request); });
    EXPECT_THROW(GoogleOAuthSignIn::run(
                     other, clients, tokens, std::nullopt, [](const auto&) { throw CancellationError(); },
                     again.opener(), google.gmailBaseURL()),
                 CancellationError);
    // A cancellation is the user's own choice and gets the stopped page instead of a failure with
    // an error text.
    EXPECT_EQ(again.pages(), std::vector<std::string>{OAuthBrowserPage::stoppedPage()});
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(OpenInDefaultBrowserTest, PassesTheAddressAsOneArgumentWithoutAShell) {
    testing::TemporaryDirectory folder;
    const auto script = folder / "xdg-open";
    {
        // The stream must be closed before the script is started, as Linux refuses to execute a
        // file that is open for writing.
        std::ofstream out(script);
        // The script records the number of arguments and the first of them. It writes under
        // another name and renames the result, so the test never reads a half-written file.
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" "
               "\"$0.args\"\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Kept as a string, because the setenv that follows may invalidate what getenv returned. The
    // folder goes to the front of PATH so that this script is found before a real xdg-open.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.path().string() + ":" + oldPath).c_str(), 1);

    // A shell would split this at the ampersand, the semicolon and the space, and would run the
    // touch command. Its traces would be a wrong count, a shortened address or a file named pwned.
    const std::string url = "https://accounts.example/?a=1&b=$(touch pwned);c='d' e";
    GoogleOAuthSignIn::openInDefaultBrowser(url);
    ::setenv("PATH", oldPath.c_str(), 1);

    const auto args = folder / "xdg-open.args";
    // The browser runs as a separate process that the call doesn't wait for. Reading goes on only
    // once the file is there, as the checks below would otherwise compare empty strings.
    ASSERT_TRUE(testing::waitForFile(args, std::chrono::seconds(60))) << "the browser stand-in never ran";
    std::ifstream in(args);
    std::string count;
    std::string received;
    std::getline(in, count);
    std::getline(in, received);
    // Exactly one argument shows that the address was not split at the space.
    EXPECT_EQ(count, "1");
    EXPECT_EQ(received, url);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

} // namespace
} // namespace corvane
