/*
 * Reads a base URL from the environment, accepts it only if it passes the loopback check, and
 * derives the token, revocation and Gmail endpoints from it. The factory then builds a Gmail
 * service whose sign-in and mail requests both use those endpoints.
 */
#include "app/state/GoogleEndpointOverride.h"

#include "core/auth/GoogleOAuthTokenService.h"
#include "core/auth/TokenEndpoint.h"
#include "core/gmail/RealGmailService.h"
#include "core/notify/AppLog.h"

#include <QUrl>

namespace corvane {

bool GoogleEndpointOverride::isLoopbackHttpURL(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("http") || !parsed.userInfo().isEmpty() ||
        parsed.hasQuery() || parsed.hasFragment()) {
        return false;
    }
    // QUrl returns an IPv6 host without its brackets, so [::1] is compared as ::1. The whole host
    // must match, so a longer name that merely begins with localhost is refused.
    const QString host = parsed.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("localhost");
}

std::optional<GoogleEndpoints> GoogleEndpointOverride::fromEnvironment(const Environment& environment) {
    const auto found = environment.find(variable);
    if (found == environment.end() || found->second.empty()) {
        return std::nullopt;
    }
    if (!isLoopbackHttpURL(found->second)) {
        AppLog::write(LogMessage::of("launch: ignoring ", variable,
                                     ": it must be an http URL on 127.0.0.1, [::1] or localhost"));
        return std::nullopt;
    }
    // The endpoints are appended as plain text, so the base must end in one slash: bases ending in
    // :8080 and :8080/ both give :8080/token.
    std::string base = found->second;
    if (!base.ends_with('/')) {
        base += '/';
    }
    AppLog::write(LogMessage::of("launch: Google's endpoints are the stand-in at ", base));
    return GoogleEndpoints{.tokenEndpoint = base + "token",
                           .revocationEndpoint = base + "revoke",
                           .gmailBaseURL = base + "gmail/v1/"};
}

AccountRoutingGmailService::RealServiceFactory
GoogleEndpointOverride::gmailFactory(GoogleEndpoints endpoints, StorageLocation location) {
    // The lambda owns its endpoints and location because it runs after this function has returned.
    // The client file is loaded again on each call, so a service made later sees the file as it
    // then stands.
    return [endpoints = std::move(endpoints), location = std::move(location)](
               std::shared_ptr<TokenStore> tokenStore) -> std::shared_ptr<GmailService> {
        const GoogleOAuthClients clients = GoogleOAuthClients::load(StoragePaths{location.root})
                                               .with(endpoints.tokenEndpoint, endpoints.revocationEndpoint);
        auto tokens = std::make_shared<GoogleOAuthTokenService>(
            clients, std::move(tokenStore), std::make_shared<HttpTokenEndpointRequester>(),
            GoogleOAuthTokenService::gmailProfileEmail(endpoints.gmailBaseURL));
        // The client takes the token service by reference, so that must exist first; its shared
        // pointer is moved into the Gmail service only afterwards, since the move leaves it empty.
        auto client = std::make_shared<const GmailAPIClient>(
            *tokens, HttpClient::shared(), endpoints.gmailBaseURL, GmailAPIRetryPolicy::standard(),
            SystemClock::shared(), SystemGmailAPIRandomSource::shared(), &GmailQuotaPacer::shared());
        return std::make_shared<RealGmailService>(std::move(client), std::move(tokens));
    };
}

} // namespace corvane
