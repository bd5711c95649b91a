#pragma once

#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/auth/GoogleOAuthTokenService.h"
#include "core/auth/LoopbackRedirectServer.h"
#include "core/auth/TokenStore.h"
#include "core/gmail/GmailAPIClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

// One browser sign-in: opens Google's authorization page, waits on the loopback listener for
// the redirect, exchanges the code (storing the tokens), lets the caller record the account and
// answers the browser with the result page. A refused code ("invalid_grant") is followed by a
// short wait for another redirect, up to three codes in all, never the same code twice.
namespace GoogleOAuthSignIn {

// Opens the address in the user's browser without waiting for it; success is not checked.
using OpenBrowser = std::function<void(const std::string& url)>;
// Records the account; runs after the tokens are stored and before the browser is answered.
using OnAuthorized = std::function<void(const GoogleAccountAuthorization&)>;

inline constexpr std::chrono::seconds browserTimeout{300};
inline constexpr std::chrono::milliseconds furtherRedirectTimeout{1500};
inline constexpr int maxExchanges = 3;

// The desktop's default browser through xdg-open, started with an argument vector (no shell).
void openInDefaultBrowser(const std::string& url);

// `server` is new and not started; the caller stops it to cancel. Throws
// CorvaneAppError::oauthClientNotSet without a client, CancellationError when stopped, and the
// error that ended the sign-in otherwise. `gmailBaseURL` is where the Gmail profile is read.
GoogleAccountAuthorization run(LoopbackRedirectServer& server, const GoogleOAuthClients& clients,
                               std::shared_ptr<TokenStore> tokenStore,
                               const std::optional<std::string>& loginHint, const OnAuthorized& onAuthorized,
                               const OpenBrowser& openBrowser = openInDefaultBrowser,
                               const std::string& gmailBaseURL = GmailAPIClient::defaultBaseURL());

// How the log names a redirect: "error <value>", "a code" or "no code".
std::string redirectSummary(const LoopbackRedirectServer::Redirect& items);

// The code of a redirect, after the error, state and code checks in that order; throws
// OAuthError::authorizationDenied.
std::string checkedCode(const LoopbackRedirectServer::Redirect& items, const std::string& state);

} // namespace GoogleOAuthSignIn

} // namespace corvane
