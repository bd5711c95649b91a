#include "core/sync/SyncErrorClassifier.h"

#include "core/auth/OAuthError.h"
#include "core/gmail/GmailAPIError.h"
#include "core/model/AccountSyncError.h"

namespace corvane {

namespace {

// Asks `test` of the error an account's sync error wraps, else of the error itself.
template <class Test> bool ofUnderlying(const std::exception& error, Test test) {
    if (const auto* accountError = dynamic_cast<const AccountSyncError*>(&error)) {
        try {
            accountError->rethrowUnderlying();
        } catch (const std::exception& underlying) {
            return ofUnderlying(underlying, test);
        } catch (...) {
            return false;
        }
    }
    return test(error);
}

} // namespace

bool SyncErrorClassifier::isAuthFailure(const std::exception& error) {
    return ofUnderlying(error, [](const std::exception& each) {
        if (const auto* gmailError = dynamic_cast<const GmailAPIError*>(&each)) {
            return gmailError->kind() == GmailAPIError::Kind::notAuthenticated;
        }
        if (const auto* oauthError = dynamic_cast<const OAuthError*>(&each)) {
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
    });
}

bool SyncErrorClassifier::isKeyringLocked(const std::exception& error) {
    return ofUnderlying(error, [](const std::exception& each) {
        const auto* oauthError = dynamic_cast<const OAuthError*>(&each);
        return oauthError && oauthError->kind() == OAuthError::Kind::keyringLocked;
    });
}

} // namespace corvane
