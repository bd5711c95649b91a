#pragma once

#include "app/state/UserActionState.h"
#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/auth/GoogleOAuthTokenService.h"
#include "core/model/Records.h"
#include "core/platform/Uuid.h"
#include "core/storage/AccountRemovalMarks.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

class DatabasePool;
class TokenStore;

// The account commands: add or reconnect an account through the browser sign-in, install the
// OAuth client, refresh labels and remove an account. Made by UserActions on first use; every
// operation starts on the GUI thread and reports its failures through the state, never to its
// caller (saveOAuthClient excepted, whose view shows its error).
class AccountActions {
public:
    explicit AccountActions(const UserActionsState& state);
    ~AccountActions();
    AccountActions(const AccountActions&) = delete;
    AccountActions& operator=(const AccountActions&) = delete;

    // Stops every sign-in in flight: its listener stops waiting for the browser.
    void cancelSignIns();

    // Adds an account (none given) or reconnects the given one; returns once the attempt it
    // started has ended. A second attempt under the same key replaces the first.
    QCoro::Task<> connect(std::optional<AccountRecord> account);
    // "connect" for a new account, "connect:" + id for a reconnect; also the key of the
    // notification that reports a failed attempt.
    static std::string signInKey(const std::optional<AccountRecord>& account);
    bool isSigningIn(const std::string& key) const { return signIns_.contains(key); }

    // The installed client, read on a worker; none before storage is open or when the client file
    // is unreadable.
    QCoro::Task<std::optional<GoogleOAuthConfiguration>> installedOAuthConfiguration();
    // Installs the client; another client id than the installed one signs every account out.
    // Throws databaseUnavailable and the client file's errors.
    QCoro::Task<> saveOAuthClient(std::string clientId, std::string clientSecret);
    QCoro::Task<> signOutAllAccounts(GoogleOAuthClients previousClients);

    // Fetches and stores the accounts' labels; an account already being refreshed is fetched
    // once more by its running refresh instead.
    QCoro::Task<> refreshLabels(std::vector<AccountRecord> accounts);
    // The same for the published accounts with these ids (unknown ids are skipped).
    QCoro::Task<> refreshLabels(std::vector<std::string> accountIds);

    // Drops the account from every rule and deletes its rows, publishes that, then revokes its
    // tokens at Google and deletes its downloads.
    QCoro::Task<> remove(AccountRecord account);
    // At start-up: finishes the removals an earlier run began and did not end (AccountRemovalMarks).
    QCoro::Task<> finishRemovals(std::vector<AccountRemovalMark> marked);

    struct SignInAttempt;

private:
    struct SignIn {
        Uuid id;
        std::shared_ptr<SignInAttempt> attempt;
    };

    QCoro::Task<> signIn(std::optional<AccountRecord> account, std::shared_ptr<SignInAttempt> attempt);
    // The worker's half of accepting a sign-in: store the account, its labels and tokens, and
    // leave in `attempt` what the GUI thread publishes.
    static void storeConnectedAccount(const std::shared_ptr<DatabasePool>& pool, TokenStore& store,
                                      std::chrono::system_clock::time_point now,
                                      const GoogleAccountAuthorization& authorization,
                                      const std::optional<AccountRecord>& expected,
                                      std::vector<LabelRecord> labels, SignInAttempt& attempt);
    QCoro::Task<> handleSignInFailure(std::optional<AccountRecord> account,
                                      std::shared_ptr<SignInAttempt> attempt, std::exception_ptr error);
    // Tokens a failed new-account attempt stored that no account owns are revoked and deleted.
    QCoro::Task<> discardUnownedTokens(GoogleAccountAuthorization authorization);
    QCoro::Task<> recordSignInEvent(std::string message, std::string details,
                                    std::optional<std::string> email, std::exception_ptr error);

    QCoro::Task<bool> refreshLabelsRepeatedly(AccountRecord account);
    QCoro::Task<bool> refreshLabelsOnce(AccountRecord account);

    // What a removal still has to do once the account's rows are gone: sign the tokens it took
    // out at Google.
    struct PendingSignOut {
        AccountRemovalMark mark;
        // As stored when the removal began; none when they could not be read.
        std::optional<std::string> tokens;
    };

    // Removes the account under `mark`, an earlier run's, or a new one.
    QCoro::Task<> removeAccount(AccountRecord account, std::optional<AccountRemovalMark> mark);
    QCoro::Task<PendingSignOut> deleteAccount(AccountRecord account, std::optional<AccountRemovalMark> mark);
    // Signs the removed account out, then deletes its downloads and its mark; a quit, a sign-in
    // that brings the address back or tokens that could not be deleted leave the mark.
    QCoro::Task<> finishSignOut(AccountRecord account, PendingSignOut pending);
    // A token service over the client for sign-outs, on the state's token store.
    std::shared_ptr<GoogleOAuthTokenService> tokenService(const GoogleOAuthClients& clients) const;
    // Revokes at Google with the quit's stop and deletes the tokens (the demo account's are only
    // deleted); reports a failed revocation and goes on. For a removal, nothing when a sign-in
    // brought the address back before it began.
    QCoro::Task<std::optional<SignOutOutcome>>
    signOutAtGoogle(AccountRecord account, std::shared_ptr<GoogleOAuthTokenService> service,
                    std::optional<PendingSignOut> removal);
    QCoro::Task<> reportRevocationFailure(AccountRecord account, std::exception_ptr error);

    UserActionsState state_;
    std::set<std::string> labelRefreshAgainAccountIds_;
    std::map<std::string, SignIn> signIns_;
};

} // namespace corvane
