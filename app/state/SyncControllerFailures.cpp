// The sync controller's failure side: back-off, sign-in state, the "account:" and "sync:"
// streaks, the offline rule and a full disk under the database.
#include "app/state/Accounts.h"
#include "app/state/ErrorText.h"
#include "app/state/Notifications.h"
#include "app/state/SignIn.h"
#include "app/state/StorageState.h"
#include "app/state/SyncController.h"
#include "app/state/SyncStatus.h"
#include "app/state/WorkerPool.h"
#include "core/model/AccountSyncError.h"
#include "core/notify/AppLog.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "core/storage/DatabaseError.h"
#include "core/storage/MappingRepository.h"
#include "core/sync/SyncErrorClassifier.h"

#include <QPointer>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace corvane {

namespace {

// Calls `body` with the error as a standard exception; anything else becomes an unknown error.
template <class Body> auto withException(const std::exception_ptr& error, Body body) {
    // Rethrowing recovers the type behind the pointer, so the error must not be null. The body
    // runs inside the handler, while the exception is alive, and both calls have to return the
    // same type. An exception thrown by the body itself leaves this function.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return body(exception);
    } catch (...) {
        return body(std::runtime_error("An unknown error occurred."));
    }
}

// Bookkeeping writes beside a result drop their own errors.
template <class Write> void ignoringFailure(Write write) {
    // Wraps the writes inside the jobs sent to the workers, so one that fails ends there and the
    // awaiting handler goes on to its next step.
    try {
        write();
    } catch (...) {
    }
}

// An AccountSyncError is unwrapped by recursion: one that holds a DatabaseError for a full disk
// gives true through the inner call. Anything else, an unknown type included, gives false.
bool isDiskFull(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& databaseError) {
        return databaseError.isDiskFull();
    } catch (const AccountSyncError& accountError) {
        return isDiskFull(accountError.underlying());
    } catch (...) {
        return false;
    }
}

} // namespace

// True tells the caller that the failure is dealt with, so it stops before recording a streak. The
// report key is the same whichever account or Smart Folder failed.
bool SyncController::reportIfStorageFull(const std::exception_ptr& error) {
    if (!isDiskFull(error)) {
        return false;
    }
    // No passing failure to wait out: nothing is stored until the user makes room, so it shows
    // at once, and the next pass that stores again takes it away.
    const std::string root =
        state_.storage.storagePaths() ? state_.storage.storagePaths()->root.string() : std::string();
    state_.notifications.postReport("The disk holding Corvane\u2019s data is full",
                                    "Free some space on the disk that holds " + root +
                                        ". Corvane keeps trying and goes on by itself once there is room.",
                                    NotificationSubject::app(), std::nullopt,
                                    std::string(storageFullReportKey));
    return true;
}

// Parameters are taken by value because the coroutine suspends and the caller's objects may be
// gone by then. The schedule hears of the failure first, and its answer splits the sign-out path
// from the ordinary one, where a full disk, being offline or a locked keyring each end the
// handling before the streak counts.
QCoro::Task<> SyncController::handleAccountFailure(AccountRecord account, std::exception_ptr error) {
    QPointer<SyncController> self(this);
    const auto now = state_.clock.now();
    const bool signedOut = withException(error, [&](const std::exception& exception) {
        return schedule_.recordFailure(account.id, exception, now);
    });
    const auto database = state_.storage.database();
    if (signedOut) {
        if (database) {
            // The job holds its own copies of the pool, id and time and doesn't touch the
            // controller, which may be destroyed while the write is awaited; self shows that
            // afterwards.
            auto marking = state_.workers.run([pool = database->dbPool(), id = account.id, now] {
                ignoringFailure([&] { AccountRepository(pool).markSignedOut(id, now); });
            });
            co_await std::move(marking);
            if (!self) {
                co_return;
            }
        }
        // An account already listed ends here, so repeated failures while it stays listed add no
        // further log line or activity event. Nothing is awaited between this test and the insert,
        // so two handlers for one account can't both get past it.
        if (state_.signIn.accountsNeedingReconnect().contains(account.id)) {
            co_return;
        }
        state_.signIn.editAccountsNeedingReconnect([&](IdSet& ids) { ids.insert(account.id); });
        AppLog::write(LogMessage::of("auth: signed out of ", logEmail(account.email), ": ", logError(error)));
        if (database) {
            auto recording = state_.workers.run(
                [pool = database->dbPool(), details = account.email + ": " + errorDescription(error), now] {
                    ignoringFailure(
                        [&] { ActivityEventRepository(pool).record("auth", "Signed out", details, now); });
                });
            co_await std::move(recording);
        }
        co_return;
    }
    AppLog::write(LogMessage::of("sync: ", logEmail(account.email), " failed: ", logError(error)));
    // The disk check comes first so that a full disk is reported even while offline. Offline
    // failures are logged but don't count towards the streak.
    if (reportIfStorageFull(error) || state_.syncStatus.isOffline()) {
        co_return;
    }
    const bool keyringLocked = withException(error, [](const std::exception& exception) {
        return SyncErrorClassifier::isKeyringLocked(exception);
    });
    if (keyringLocked) {
        // Only the user can unlock it, so it is said at once; the next pass, or coming back to
        // Corvane, tries again.
        state_.notifications.postReport("Unlock your keyring to update " + account.email,
                                        errorDescription(error), NotificationSubject::account(account.id),
                                        std::nullopt, "sync-account:" + account.id);
        co_return;
    }
    // The prefix keeps account streaks apart from the "sync:" ones held in the same object: id a7
    // counts under "account:a7". The report uses the same key as the locked keyring's.
    if (failures_.recordFailure("account:" + account.id, now)) {
        state_.notifications.postReport(
            account.email + " hasn’t updated for a while", "Corvane keeps trying. " + errorDescription(error),
            NotificationSubject::account(account.id), std::nullopt, "sync-account:" + account.id);
    }
}

// Marks the Smart Folder broken before deciding whose failure it is, so the status write is tried
// even when the account's handler takes over.
QCoro::Task<> SyncController::handleSmartFolderFailure(MappingRecord mapping, std::exception_ptr error) {
    QPointer<SyncController> self(this);
    if (const auto database = state_.storage.database()) {
        auto marking = state_.workers.run([pool = database->dbPool(), id = mapping.id] {
            ignoringFailure(
                [&] { MappingRepository(pool).updateStatus(id, toString(MappingStatus::broken)); });
        });
        co_await std::move(marking);
        if (!self) {
            co_return;
        }
    }
    const bool isAuth = withException(
        error, [](const std::exception& exception) { return SyncErrorClassifier::isAuthFailure(exception); });
    // An auth failure goes to the account's handler when the error names a listed account; the
    // Smart Folder then gets no streak. Without a match, handling goes on below as for other
    // errors.
    if (isAuth) {
        std::optional<AccountRecord> failed;
        try {
            std::rethrow_exception(error);
        } catch (const AccountSyncError& accountError) {
            const auto& accounts = state_.accounts.accounts();
            const auto account =
                std::find_if(accounts.begin(), accounts.end(), [&](const AccountRecord& candidate) {
                    return candidate.id == accountError.accountId();
                });
            if (account != accounts.end()) {
                failed = *account;
            }
        } catch (...) {
        }
        if (failed) {
            auto handling = handleAccountFailure(std::move(*failed), error);
            co_await std::move(handling);
            co_return;
        }
    }
    AppLog::write(LogMessage::of("sync: ", logMapping(mapping), " failed: ", logError(error)));
    if (reportIfStorageFull(error) || state_.syncStatus.isOffline()) {
        co_return;
    }
    if (failures_.recordFailure("sync:" + mapping.id, state_.clock.now())) {
        state_.syncStatus.editPersistentSyncFailureMappingIds([&](IdSet& ids) { ids.insert(mapping.id); });
    }
}

void SyncController::clearSmartFolderFailure(const MappingRecord& mapping) {
    failures_.recordSuccess("sync:" + mapping.id);
    state_.syncStatus.editPersistentSyncFailureMappingIds([&](IdSet& ids) { ids.erase(mapping.id); });
}

// Compares the stored sign-outs with those of the previous call. If that saw {a} and this one sees
// {b}, b is recorded as signed out and a, if still listed as needing a reconnect, is cleared. An
// account in both sets is left alone.
void SyncController::reconcileAccounts(const std::vector<AccountRecord>& accounts) {
    IdSet signedOut;
    for (const auto& account : accounts) {
        if (account.signedOutAt) {
            signedOut.insert(account.id);
        }
    }
    for (const auto& account : accounts) {
        if (signedOut.contains(account.id) && !recordedSignedOut_.contains(account.id)) {
            schedule_.recordSignedOut(account.id);
            state_.signIn.editAccountsNeedingReconnect([&](IdSet& ids) { ids.insert(account.id); });
        }
    }
    for (const auto& account : accounts) {
        // The last condition leaves out an account this process has already reconnected, so it
        // isn't logged as signed in elsewhere.
        if (recordedSignedOut_.contains(account.id) && !signedOut.contains(account.id) &&
            state_.signIn.accountsNeedingReconnect().contains(account.id)) {
            AppLog::write(LogMessage::of("auth: ", logEmail(account.email), " signed in elsewhere"));
            clearReconnect(account.id);
            state_.notifications.dismissReport("connect:" + account.id);
        }
    }
    // Replaced only after both loops, which need the previous set.
    recordedSignedOut_ = std::move(signedOut);
}

void SyncController::clearReconnect(const std::string& accountId) {
    // The set and the schedule are updated before the wake, so a pass that follows finds the
    // account reconnected.
    state_.signIn.editAccountsNeedingReconnect([&](IdSet& ids) { ids.erase(accountId); });
    schedule_.recordReconnected(accountId, state_.clock.now());
    loop_.wake();
}

} // namespace corvane
