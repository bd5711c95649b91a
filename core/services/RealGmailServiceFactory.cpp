#include "core/services/RealGmailServiceFactory.h"

#include "core/auth/GoogleOAuthTokenService.h"

namespace corvane::RealGmailServiceFactory {

std::shared_ptr<RealGmailService> makeDefault(std::shared_ptr<TokenStore> tokenStore) {
    std::shared_ptr<GoogleOAuthTokenService> tokens =
        GoogleOAuthTokenService::makeDefault(std::move(tokenStore));
    auto client = std::make_shared<const GmailAPIClient>(
        *tokens, HttpClient::shared(), GmailAPIClient::defaultBaseURL(), GmailAPIRetryPolicy::standard(),
        SystemClock::shared(), SystemGmailAPIRandomSource::shared(), &GmailQuotaPacer::shared());
    return std::make_shared<RealGmailService>(std::move(client), std::move(tokens));
}

} // namespace corvane::RealGmailServiceFactory
