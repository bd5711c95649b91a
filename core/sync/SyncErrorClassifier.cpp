#include "core/sync/SyncErrorClassifier.h"

#include "core/auth/OAuthError.h"
#include "core/gmail/GmailAPIError.h"
#include "core/model/AccountSyncError.h"

namespace corvane {

bool SyncErrorClassifier::isAuthFailure(const std::exception& error) {
    if (const auto* accountError = dynamic_cast<const AccountSyncError*>(&error)) {
        try {
            accountError->rethrowUnderlying();
        } catch (const std::exception& underlying) {
            return isAuthFailure(underlying);
        } catch (...) {
            return false;
        }
    }
    if (const auto* gmailError = dynamic_cast<const GmailAPIError*>(&error)) {
        return gmailError->kind() == GmailAPIError::Kind::notAuthenticated;
    }
    if (const auto* oauthError = dynamic_cast<const OAuthError*>(&error)) {
        switch (oauthError->kind()) {
        case OAuthError::Kind::notAuthorized:
        case OAuthError::Kind::missingGmailReadAccess:
        case OAuthError::Kind::clientUnavailable:
        case OAuthError::Kind::authorizationDenied:
        case OAuthError::Kind::missingRefreshToken:
            return true;
        default:
            return false;
        }
    }
    return false;
}

} // namespace corvane
