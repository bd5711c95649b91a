#include "core/sync/SyncErrorClassifier.h"

#include "core/sync/AccountSyncError.h"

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
    return false;
}

} // namespace corvane
