/*
 * Runs a browser sign-in from listener start to stored tokens. The listener must be started before
 * the address is built, because its port is part of the redirect URI, and that URI, the state and
 * the PKCE verifier stay the same for all attempts of one run. Redirects pass through one check
 * that yields a code or throws. Once a redirect has arrived, the outcome is answered in the
 * browser before the listener is stopped.
 */
#include "core/auth/GoogleOAuthSignIn.h"

#include "core/auth/GoogleAuthorizationRequest.h"
#include "core/auth/OAuthBrowserPage.h"
#include "core/auth/OAuthError.h"
#include "core/auth/PKCE.h"
#include "core/base/CancellationError.h"
#include "core/notify/AppLog.h"
#include "core/notify/CorvaneAppError.h"

#include <spawn.h>
#include <sys/wait.h>

#include <set>
#include <thread>

// Handed to the spawned program so that it inherits this process's environment, including the
// desktop session variables.
extern char** environ;

namespace corvane::GoogleOAuthSignIn {

namespace {

// The time-out of the short wait for a further redirect; never leaves the flow.
struct RedirectWaitTimeout : std::exception {};

// The value of the first item of that name; nothing when there is none or it has no value.
std::optional<std::string> firstValue(const LoopbackRedirectServer::Redirect& items,
                                      const std::string& name) {
    // The first item with the name decides, even when it has no value; a later duplicate is not
    // consulted.
    for (const auto& item : items) {
        if (item.name == name) {
            return item.value;
        }
    }
    return std::nullopt;
}

// The error is rethrown locally so that its type and text can be examined. Both must match: a
// denial with another text, such as "state mismatch", gives false and so ends the sign-in instead
// of waiting for another code.
bool isInvalidGrant(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const OAuthError& oauthError) {
        return oauthError.kind() == OAuthError::Kind::authorizationDenied &&
               oauthError.text().find("invalid_grant") != std::string::npos;
    } catch (...) {
        return false;
    }
}

// Cancellation gets its own page, so its handler stands before the general one. The answer
// precedes the stop because the listener is what delivers it, and the original exception is then
// rethrown for the caller.
[[noreturn]] void endInFailure(LoopbackRedirectServer& server, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        server.answer(OAuthBrowserPage::stoppedPage());
    } catch (const std::exception& failure) {
        server.answer(OAuthBrowserPage::html(OAuthBrowserPage::Outcome::failure, "Couldn\u2019t sign in",
                                             failure.what(), "Try again from Corvane."));
    }
    server.stop();
    std::rethrow_exception(error);
}

} // namespace

void openInDefaultBrowser(const std::string& url) {
    // The spawn call takes pointers to mutable characters, hence the local string copies that own
    // the argument text.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
        // Reaped off the caller's thread, so opening never waits on the browser.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
}

// Describes the redirect without the code's value, which keeps that credential out of the log. An
// "error" item lacking a value is passed over, while a "code" item counts even without one.
std::string redirectSummary(const LoopbackRedirectServer::Redirect& items) {
    if (const auto error = firstValue(items, "error")) {
        return "error " + *error;
    }
    for (const auto& item : items) {
        if (item.name == "code") {
            return "a code";
        }
    }
    return "no code";
}

std::string checkedCode(const LoopbackRedirectServer::Redirect& items, const std::string& state) {
    // An error is reported before the state is compared, so a refusal keeps its own reason even
    // when the redirect carries no state.
    if (const auto error = firstValue(items, "error")) {
        throw OAuthError::authorizationDenied(*error);
    }
    const auto returnedState = firstValue(items, "state");
    // The state ties the redirect to this run: one that is missing or differs is refused before
    // its code is looked at.
    if (!returnedState || *returnedState != state) {
        throw OAuthError::authorizationDenied("state mismatch");
    }
    const auto code = firstValue(items, "code");
    if (!code || code->empty()) {
        throw OAuthError::authorizationDenied("missing authorization code");
    }
    return *code;
}

GoogleAccountAuthorization run(LoopbackRedirectServer& server, const GoogleOAuthClients& clients,
                               std::shared_ptr<TokenStore> tokenStore,
                               const std::optional<std::string>& loginHint, const OnAuthorized& onAuthorized,
                               const OpenBrowser& openBrowser, const std::string& gmailBaseURL) {
    GoogleOAuthTokenService service(clients, std::move(tokenStore),
                                    std::make_shared<HttpTokenEndpointRequester>(),
                                    GoogleOAuthTokenService::gmailProfileEmail(gmailBaseURL));
    const auto client = service.signInClient();
    if (!client) {
        throw CorvaneAppError::oauthClientNotSet();
    }
    // A caller may have cancelled before the listener existed; this ends the run before a port is
    // opened or a browser launched.
    if (server.isStopped()) {
        throw CancellationError();
    }
    const std::uint16_t port = server.start();
    AppLog::write(LogMessage::of("auth: waiting for the browser on port ", port));

    // The exchange must send the same redirect URI as the authorization request, so this one
    // string serves both.
    const std::string redirectURI = "http://127.0.0.1:" + std::to_string(port);
    // The challenge travels in the browser address while the verifier is kept back for the
    // exchange, which lets Google check that both come from the same client.
    const PKCE pkce(PKCE::randomURLSafeString(32));
    const std::string state = PKCE::randomURLSafeString(16);
    const std::string url =
        GoogleAuthorizationRequest{*client, redirectURI, pkce.challenge, state, loginHint}.url();

    LoopbackRedirectServer::Redirect redirect;
    try {
        redirect = server.nextRedirectResult(
            browserTimeout,
            std::make_exception_ptr(OAuthError::authorizationDenied("timed out waiting for browser sign-in")),
            [&] { openBrowser(url); });
    } catch (...) {
        // No failure page: a browser that still arrives is told the sign-in stopped.
        server.stop();
        throw;
    }
    AppLog::write(LogMessage::of("auth: browser returned ", redirectSummary(redirect)));

    std::string code;
    try {
        code = checkedCode(redirect, state);
    } catch (...) {
        endInFailure(server, std::current_exception());
    }

    // Remembers each code that has been tried, starting with the first, so a browser repeating its
    // request cannot trigger a second exchange of it.
    std::set<std::string> exchanged{code};
    // With a limit of 3, refusals on attempts 1 and 2 each wait for another redirect, and a
    // refusal on attempt 3 ends the run. The loop has no condition because it leaves by returning
    // or throwing.
    for (int attempt = 1;; ++attempt) {
        try {
            const auto authorization = service.exchangeAuthorizationCode(code, pkce.verifier, redirectURI);
            AppLog::write(LogMessage::of("auth: Google issued tokens for ", logEmail(authorization.email)));
            // This call lies inside the try block, so an exception from the caller's recording
            // step shows the failure page instead of "Connected". The tokens are already stored by
            // then.
            onAuthorized(authorization);
            server.answer(OAuthBrowserPage::html(OAuthBrowserPage::Outcome::success, "Connected",
                                                 authorization.email, "You can close this tab."));
            server.stop();
            return authorization;
        } catch (...) {
            const auto error = std::current_exception();
            if (attempt == maxExchanges || !isInvalidGrant(error)) {
                endInFailure(server, error);
            }
            AppLog::write(
                LogMessage::of("auth: code not redeemed (", logError(error), "); waiting for another"));
            LoopbackRedirectServer::Redirect further;
            try {
                further = server.nextRedirectResult(furtherRedirectTimeout,
                                                    std::make_exception_ptr(RedirectWaitTimeout()));
            } catch (...) {
                // When the short wait brings nothing, the refusal that led to it is reported,
                // since that is the real reason for the failure.
                endInFailure(server, error);
            }
            try {
                code = checkedCode(further, state);
            } catch (...) {
                endInFailure(server, std::current_exception());
            }
            // A repeated code also ends with the earlier refusal, because redeeming it again could
            // not succeed.
            if (!exchanged.insert(code).second) {
                endInFailure(server, error);
            }
        }
    }
}

} // namespace corvane::GoogleOAuthSignIn
