// Stand-ins for the sync loop's operations that the user actions call; the sync controller's
// own implementation replaces this file.
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "core/notify/AppLog.h"
#include "core/storage/AccountRepository.h"

#include <QPointer>

namespace corvane {

QCoro::Task<> SyncController::syncSmartFolder(MappingRecord mapping) {
    QPointer<LaunchStatus> state(&state_);
    // Copied before the mapping is moved away, because the id is needed after both awaits.
    const std::string id = mapping.id;
    auto writing = writeTree(std::move(mapping), false);
    co_await std::move(writing);
    if (!state) {
        co_return;
    }
    // The syncing mark is erased only after this refresh, so it covers the file writes and the
    // reload. The pointer is tested again because the state may go away during either await.
    co_await state_.refreshSnapshot();
    if (state) {
        state_.editSyncingMappingIds([&](auto& ids) { ids.erase(id); });
    }
}

void SyncController::clearReconnect(const std::string& accountId) {
    auto needing = state_.accountsNeedingReconnect();
    needing.erase(accountId);
    state_.setAccountsNeedingReconnect(std::move(needing));
}

void SyncController::handleAccountFailure(const AccountRecord& account, std::exception_ptr error) {
    AppLog::write(LogMessage::of("sync: ", logEmail(account.email), " needs to sign in again: ", logError(error)));
    // The stored mark is best effort: without a database, or when the write fails with a standard
    // exception, the account still joins the set below.
    if (state_.database()) {
        try {
            AccountRepository(state_.database()->dbPool()).markSignedOut(account.id, state_.clock().now());
        } catch (const std::exception&) {
        }
    }
    auto needing = state_.accountsNeedingReconnect();
    needing.insert(account.id);
    state_.setAccountsNeedingReconnect(std::move(needing));
}

} // namespace corvane
