#pragma once

#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/auth/GoogleOAuthTokenService.h"
#include "core/model/Records.h"
#include "core/platform/Uuid.h"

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

class AccountActionsState;
class DatabasePool;
class TokenStore;

// The account commands: add or reconnect an account through the browser sign-in, install the
// OAuth client, refresh labels and remove an account. Made by UserActions on first use; every
// operation starts on the GUI thread and reports its failures through the state, never to its
// caller (saveOAuthClient excepted, whose view shows its error).
class AccountActions {
public:
    explicit AccountActions(AccountActionsState& state);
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

    // Drops the account from every rule and deletes its rows, then revokes its tokens and deletes
    // its downloads.
    QCoro::Task<> remove(AccountRecord account);
    // At start-up: finishes the removals an earlier run began and did not end (AccountRemovalMarks).
    QCoro::Task<> finishRemovals(std::vector<AccountRecord> marked);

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

    QCoro::Task<> deleteAccount(AccountRecord account);
    // A token service over the client for sign-outs, on the state's token store.
    std::shared_ptr<GoogleOAuthTokenService> tokenService(const GoogleOAuthClients& clients) const;
    // Revokes at Google and deletes the tokens (the demo account's are only deleted); reports a
    // failed revocation and goes on.
    QCoro::Task<> signOutAtGoogle(AccountRecord account, std::shared_ptr<GoogleOAuthTokenService> service);
    QCoro::Task<> reportRevocationFailure(AccountRecord account, std::exception_ptr error);

    AccountActionsState& state_;
    std::set<std::string> labelRefreshAgainAccountIds_;
    std::map<std::string, SignIn> signIns_;
};

} // namespace corvane
