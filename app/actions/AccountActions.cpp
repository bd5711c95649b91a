/*
 * Connects, reconnects, signs out and removes Google accounts, replaces the OAuth client they sign
 * in with, and refreshes their Gmail labels. The coroutines keep UI state on the GUI thread and
 * hand file, database and network work to the worker pool, publishing results once the awaited
 * work returns. Since the app can go away during an await, they hold a QPointer to the shared
 * lifetime object and check it before touching state again. Sign-ins and removals meet in the
 * removal marks in the database: a removal marks the account, deletes its rows, signs out at
 * Google and unmarks last, while a sign-in of the same address ends a sign-out still pending or is
 * refused while rows are being deleted.
 */
#include "app/actions/AccountActions.h"

#include "app/platform/UrlOpener.h"
#include "app/state/CoroutineFailure.h"
#include "app/state/ErrorText.h"
#include "app/state/SyncController.h"
#include "app/state/UserActionPorts.h"
#include "app/state/UserActionState.h"
#include "app/state/WorkerPool.h"
#include "core/auth/GoogleOAuthSignIn.h"
#include "core/auth/LoopbackRedirectServer.h"
#include "core/base/CancellationError.h"
#include "core/gmail/FakeGmailService.h"
#include "core/notify/AppLog.h"
#include "core/notify/CorvaneAppError.h"
#include "core/notify/LogRedaction.h"
#include "core/storage/AccountRemovalMarks.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/sync/SyncErrorClassifier.h"
#include "core/text/FilenameSanitizer.h"
#include "core/text/UnicodeText.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>

namespace corvane {

namespace {

// Quoted in the activity row of a failed revocation, so the user can end the access by hand.
constexpr std::string_view googlePermissionsPage = "https://myaccount.google.com/permissions";

// Fractions of a second are cut off, so 12.9 s after the epoch gives 12.
std::int64_t secondsSince1970(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Sign-out branches on this, because the demo account has nothing to revoke at Google.
bool isDemoAccount(const AccountRecord& account) {
    return account.id == FakeGmailService::accountId;
}

// The installed clients, for a worker: none when the file is missing or unreadable.
std::function<GoogleOAuthClients()> loadClients(StoragePaths paths) {
    // The paths are captured by value, so the returned function can run on a worker after the
    // caller's own copy is gone.
    return [paths] {
        try {
            return GoogleOAuthClients::load(paths);
        } catch (const std::exception&) {
            // An empty value leaves `installed` unset, so cleanup and sign-out paths go on instead
            // of failing. The sign-in itself calls GoogleOAuthClients::load directly, so there the
            // same error reaches the user.
            return GoogleOAuthClients{};
        }
    };
}

// Records an activity row on a worker; the action awaits it, so its end implies the row is
// stored. A row that could not be stored is logged.
QCoro::Task<> recordActivity(std::shared_ptr<DatabasePool> pool, std::string category, std::string message,
                             std::optional<std::string> details, std::chrono::system_clock::time_point now,
                             WorkerPool& workers) {
    // The message is copied into the worker's task, not moved, because the log line below still
    // needs it when storing fails.
    auto recording = workers.run(
        [pool = std::move(pool), category = std::move(category), message, details = std::move(details), now] {
            ActivityEventRepository(pool).record(category, message, details, now);
        });
    // A failure ends here in the log, so a missing activity row never fails the action that wanted
    // it recorded.
    try {
        co_await std::move(recording);
    } catch (const std::exception& error) {
        AppLog::write(
            LogMessage::of("activity: couldn\u2019t store \u201c", message, "\u201d: ", logError(error)));
    }
}

} // namespace

// One sign-in attempt: cancelling it stops its listener, also one created after the cancel.
struct AccountActions::SignInAttempt {
    // Requesting a stop covers the steps between the blocking calls; stopping the listener covers
    // the wait for the browser. cancel() does both.
    std::stop_source stop;
    // Set by the sign-in once Google issued tokens, and once the account row is stored.
    std::optional<GoogleAccountAuthorization> authorization;
    // Decides who owns the tokens after a failure: once true, a stored account refers to them and
    // they must not be revoked.
    bool accepted = false;
    // What the worker stored, for the GUI thread to publish once the sign-in has returned.
    std::optional<AccountRecord> connected;
    // Already carry the stored account's id, which can differ in letter case from the address
    // Google returned.
    std::vector<LabelRecord> labels;
    std::chrono::system_clock::time_point connectedAt;

    // Called on the worker, while cancel() comes from the GUI thread. The lock leaves two orders:
    // attach first, and cancel() finds the listener and stops it; cancel first, and the stop
    // request is seen here. Without the check after the assignment, a listener created late would
    // wait for a browser redirect nobody wants any more.
    void attach(std::shared_ptr<LoopbackRedirectServer> listener) {
        std::lock_guard lock(mutex);
        server = std::move(listener);
        if (stop.stop_requested()) {
            server->stop();
        }
    }

    // The stop is requested under the same lock that attach() takes, so the two cannot miss each
    // other. Calling it before a listener exists is fine.
    void cancel() {
        std::lock_guard lock(mutex);
        stop.request_stop();
        if (server) {
            server->stop();
        }
    }

    // Guards `server` and its order against the stop request. The result fields are not covered:
    // the worker writes them, and the GUI thread reads them after awaiting the worker's end.
    std::mutex mutex;
    std::shared_ptr<LoopbackRedirectServer> server;
};

namespace {

// The blocking sign-in, for a worker: its own listener, which the attempt can stop. Built outside
// the coroutine that awaits it, so its captures are plain copies.
std::function<GoogleAccountAuthorization()>
browserSignIn(std::shared_ptr<AccountActions::SignInAttempt> attempt, GoogleOAuthClients clients,
              std::shared_ptr<TokenStore> tokenStore, std::optional<std::string> loginHint,
              GoogleOAuthSignIn::OnAuthorized onAuthorized, GoogleOAuthSignIn::OpenBrowser openBrowser,
              std::string gmailBaseURL) {
    // Copies the shared pointers, so the attempt and the token store outlive the map entry of a
    // replaced sign-in for as long as the worker runs.
    return [=] {
        auto server = std::make_shared<LoopbackRedirectServer>();
        // Must come before run(), which blocks; a listener attached later could not be stopped
        // from the GUI thread during the wait.
        attempt->attach(server);
        return GoogleOAuthSignIn::run(*server, clients, tokenStore, loginHint, onAuthorized, openBrowser,
                                      gmailBaseURL);
    };
}

} // namespace

AccountActions::AccountActions(const UserActionsState& state) : state_(state) {}

// A sign-in may be blocked waiting for the browser; stopping its listener lets that worker finish
// instead of waiting on after the actions are gone.
AccountActions::~AccountActions() {
    cancelSignIns();
}

// Entries stay in the map. The connect() coroutine that added an entry erases it when it ends.
void AccountActions::cancelSignIns() {
    for (auto& [key, signIn] : signIns_) {
        signIn.attempt->cancel();
    }
}

// The same key names the running sign-in and its error report, so a later success dismisses the
// report of an earlier failure. Adding an account gives "connect", while reconnecting the account
// with id "a" gives "connect:a"; sign-ins with different keys can run side by side.
std::string AccountActions::signInKey(const std::optional<AccountRecord>& account) {
    return account ? "connect:" + account->id : "connect";
}

// Runs one sign-in, a reconnect when an account is passed and an addition otherwise. A second call
// with the same key cancels the first and takes its place; both coroutines then run to their end,
// and the id decides which of them may clean up.
QCoro::Task<> AccountActions::connect(std::optional<AccountRecord> account) {
    if (!state_.storage.storagePhase().isReady()) {
        co_return;
    }
    const std::string key = signInKey(account);
    if (const auto running = signIns_.find(key); running != signIns_.end()) {
        AppLog::write("auth: a new sign-in replaces the one in flight");
        running->second.attempt->cancel();
    }
    // Tells this attempt from a later one under the same key.
    const Uuid id = Uuid::random();
    if (!account) {
        state_.signIn.setIsAddingAccount(true);
    }
    auto attempt = std::make_shared<SignInAttempt>();
    // Overwrites the entry of an attempt cancelled above. That attempt lives on through the shared
    // pointers its coroutine and worker hold.
    signIns_[key] = SignIn{id, attempt};

    QPointer<QObject> state(state_.lifetime);
    auto fallible = [&]() -> QCoro::Task<> {
        auto signingIn = signIn(account, attempt);
        co_await std::move(signingIn);
    };
    // Turns an exception into a value, so the lifetime check comes first and the failure can be
    // handled with further awaits, which a catch block does not allow.
    std::exception_ptr error = co_await failureOf(fallible);
    if (!state) {
        co_return;
    }
    if (error) {
        auto handling = handleSignInFailure(account, attempt, error);
        co_await std::move(handling);
        if (!state) {
            co_return;
        }
    }
    // Suppose attempt A was replaced by B: when A ends, the entry holds B's id, so A leaves both
    // the entry and the adding flag alone. B finds its own id, erases the entry and clears the
    // flag.
    if (const auto entry = signIns_.find(key); entry != signIns_.end() && entry->second.id == id) {
        signIns_.erase(entry);
        if (!account) {
            state_.signIn.setIsAddingAccount(false);
        }
    }
}

// Loads the client, lets a worker run the browser sign-in and store the account, then publishes
// what the worker left in the attempt. Every failure is thrown to connect(), which passes it to
// handleSignInFailure().
QCoro::Task<> AccountActions::signIn(std::optional<AccountRecord> account,
                                     std::shared_ptr<SignInAttempt> attempt) {
    const auto database = state_.storage.database();
    if (!database || !state_.storage.storagePaths()) {
        throw CorvaneAppError::databaseUnavailable();
    }
    const UserActionPorts ports = state_.ports;
    QPointer<QObject> alive(state_.lifetime);
    // An unreadable client file throws here, so the user sees that error and not the one for a
    // client that was never set.
    auto loading = state_.workers.run(
        [paths = *state_.storage.storagePaths()] { return GoogleOAuthClients::load(paths); });
    GoogleOAuthClients clients = co_await std::move(loading);
    if (!alive) {
        co_return;
    }
    if (!clients.installed) {
        throw CorvaneAppError::oauthClientNotSet();
    }
    // The endpoints come from the ports and not from the client file, so tokens are requested and
    // revoked where the app is configured to.
    clients = clients.with(ports.google.tokenEndpoint, ports.google.revocationEndpoint);
    const auto tokenStore = state_.signIn.tokenStore();
    const std::optional<std::string> loginHint = account ? std::optional(account->email) : std::nullopt;

    UrlOpener* browser = ports.browser;
    GoogleOAuthSignIn::OpenBrowser openBrowser = [browser](const std::string& url) {
        const QUrl address(QString::fromStdString(url));
        // A browser that fails to open is only logged. The sign-in goes on waiting for its
        // redirect until it ends or is cancelled.
        if (!browser || !browser->open(address)) {
            AppLog::write("auth: no browser could open the sign-in page");
        }
    };
    QPointer<QObject> state(state_.lifetime);
    const auto gmail = state_.signIn.gmailService();
    // Runs on the sign-in's worker and stores the account there; the GUI thread publishes it
    // after the sign-in returns, so the worker never waits for the GUI thread.
    GoogleOAuthSignIn::OnAuthorized onAuthorized =
        [pool = database->dbPool(), tokenStore, clock = &state_.clock, gmail, account,
         attempt](const GoogleAccountAuthorization& authorization) {
            // Kept before any check can throw, so that handleSignInFailure() knows which tokens
            // Google issued and can revoke the unused ones.
            attempt->authorization = authorization;
            if (account && unicode::lowercased(authorization.email) != unicode::lowercased(account->email)) {
                throw CorvaneAppError::wrongGoogleAccount(account->email, authorization.email);
            }
            // Asked for before the account is stored, so an account whose labels cannot be read is
            // not added. The stop token lets a replacement end this wait too.
            auto labels = gmail->labels(authorization.email, attempt->stop.get_token());
            // Nothing is written before this point, so a replaced attempt leaves no trace.
            throwIfCancelled(attempt->stop.get_token());
            storeConnectedAccount(pool, *tokenStore, clock->now(), authorization, account, std::move(labels),
                                  *attempt);
        };
    auto work = browserSignIn(attempt, std::move(clients), tokenStore, loginHint, std::move(onAuthorized),
                              std::move(openBrowser), ports.google.gmailBaseURL);
    // Returns when the browser round trip and onAuthorized are both done; an exception from either
    // is thrown from this await.
    co_await state_.workers.runWaiting(std::move(work));
    if (!state) {
        co_return;
    }
    // Set as the last step of storing, so the row and its labels are in the database by the time
    // the UI shows the account.
    if (attempt->connected) {
        const std::string& accountId = attempt->connected->id;
        // The labels were stored during the sign-in, so the account counts as freshly refreshed
        // from that time.
        state_.accounts.editLabelsRefreshedAt(
            [&](auto& refreshed) { refreshed[accountId] = attempt->connectedAt; });
        state_.reload.sync().clearReconnect(accountId);
        state_.reload.insertConnectedAccount(*attempt->connected, attempt->labels);
    }
    state_.reports.dismissReport(signInKey(account));
    state_.reload.requestReload();
}

// Runs on the sign-in's worker. It settles which id and token reference the account gets, writes
// the row unless a removal is in the way, then stores the labels and fills in the attempt for the
// GUI thread.
void AccountActions::storeConnectedAccount(const std::shared_ptr<DatabasePool>& pool, TokenStore& store,
                                           std::chrono::system_clock::time_point now,
                                           const GoogleAccountAuthorization& authorization,
                                           const std::optional<AccountRecord>& expected,
                                           std::vector<LabelRecord> labels, SignInAttempt& attempt) {
    // A reconnect keeps the account it reconnects, also when Google spells the address in
    // other letter case: its id, and its token reference, where the new tokens move to.
    const std::string accountId = expected ? expected->id : authorization.email;
    const std::string tokenReference = expected ? expected->oauthTokenRef : authorization.tokenReference;
    if (tokenReference != authorization.tokenReference) {
        // Saved under the old reference before the new one is removed, so a failing save leaves
        // the tokens where the sign-in put them. If nothing can be read, nothing is moved.
        if (const auto tokens = store.read(authorization.tokenReference)) {
            store.save(*tokens, tokenReference);
            store.remove(authorization.tokenReference);
        }
    }
    // The labels were fetched under the address Google returned. They must carry the id of the row
    // they belong to, which for a reconnect is the existing one.
    for (auto& label : labels) {
        label.accountId = accountId;
    }

    const std::int64_t seconds = secondsSince1970(now);
    // The check for a running removal, the end of pending sign-outs and the upsert share one
    // write, so a removal cannot slip in between them. Throwing from inside refuses the sign-in
    // before the account row is written.
    const AccountRecord record = pool->write([&](DatabaseConnection& db) {
        // A removal still deleting this account's rows would delete the account stored here; one
        // past that point is over, or its sign-out at Google would end this sign-in's access.
        if (AccountRemovalMarks::isRemovingRows(db, accountId)) {
            throw CorvaneAppError::accountBeingRemoved(authorization.email);
        }
        AccountRemovalMarks::endSignOuts(db, accountId);
        const auto existing = AccountRepository::fetch(db, accountId);
        // A row that exists keeps its history id and creation time, so a reconnect does not look
        // like a new account. Without one, the history id is empty and the creation time is now.
        AccountRecord stored{accountId,
                             authorization.email,
                             tokenReference,
                             existing ? existing->lastHistoryId : std::nullopt,
                             existing ? existing->createdAt : seconds,
                             seconds,
                             std::nullopt};
        AccountRepository::upsert(db, stored);
        return stored;
    });
    // Set as soon as the write has gone through and before the steps below, which can still throw.
    // A failure there must not revoke tokens that a stored account now uses.
    attempt.accepted = true;
    ActivityEventRepository(pool).record("auth", "Connected Google account", authorization.email, now);
    AppLog::write(LogMessage::of("auth: connected ", logEmail(authorization.email)));
    LabelRepository(pool).replaceLabels(labels, accountId);
    // Filled in last, so a value here means every storing step above succeeded.
    attempt.connected = record;
    attempt.labels = std::move(labels);
    attempt.connectedAt = now;
}

// Records the end of a failed attempt and cleans up after it. A cancelled attempt gets an activity
// row but no report, since the user asked for its replacement; other failures are also reported
// under the sign-in's key.
QCoro::Task<> AccountActions::handleSignInFailure(std::optional<AccountRecord> account,
                                                  std::shared_ptr<SignInAttempt> attempt,
                                                  std::exception_ptr error) {
    const std::string who = account ? account->email : "new account";
    const std::optional<std::string> email = account ? std::optional(account->email) : std::nullopt;
    QPointer<QObject> state(state_.lifetime);
    // Asked of the stop source and not of the exception, because a stopped listener or request may
    // surface as some other error.
    if (attempt->stop.stop_requested()) {
        auto recording = recordSignInEvent("Sign-in replaced", who, email, nullptr);
        co_await std::move(recording);
        if (!state) {
            co_return;
        }
    } else {
        const std::string description = errorDescription(error);
        auto recording = recordSignInEvent("Sign-in failed", who + ": " + description, email, error);
        co_await std::move(recording);
        if (!state) {
            co_return;
        }
        if (account) {
            state_.reports.postReport("Couldn\u2019t reconnect " + account->email, description,
                                      NotificationSubject::account(account->id),
                                      NotificationAction::reconnect(account->id), signInKey(account));
        } else {
            state_.reports.postReport("Couldn\u2019t add the account", description,
                                      NotificationSubject::app(), std::nullopt, signInKey(account));
        }
        state_.reload.refreshSnapshot();
    }
    // Applies when an account was being added, Google had issued tokens, and no row was stored to
    // own them. Left alone, such tokens would keep access at Google that no account in the app
    // stands for.
    if (!account && attempt->authorization && !attempt->accepted) {
        auto discarding = discardUnownedTokens(*attempt->authorization);
        co_await std::move(discarding);
    }
}

// Revokes the tokens of a sign-in that ended without an account, unless a stored account uses the
// same token reference. When in doubt it keeps them, because revoking would sign out a connected
// account.
QCoro::Task<> AccountActions::discardUnownedTokens(GoogleAccountAuthorization authorization) {
    const auto database = state_.storage.database();
    if (!database || !state_.storage.storagePaths()) {
        co_return;
    }
    QPointer<QObject> state(state_.lifetime);
    try {
        // Adding an address that is already connected renewed that account's own tokens.
        auto reading =
            state_.workers.run([pool = database->dbPool(), reference = authorization.tokenReference] {
                const auto accounts = AccountRepository(pool).fetchAll();
                return std::any_of(accounts.begin(), accounts.end(), [&](const AccountRecord& account) {
                    return account.oauthTokenRef == reference;
                });
            });
        // A match means the tokens belong to a connected account, so they stay.
        if (co_await std::move(reading)) {
            co_return;
        }
    } catch (const std::exception& error) {
        AppLog::write(LogMessage::of("auth: kept the new tokens of ", logEmail(authorization.email),
                                     ": the accounts could not be read: ", logError(error)));
        co_return;
    }
    if (!state) {
        co_return;
    }
    auto loading = state_.workers.run(loadClients(*state_.storage.storagePaths()));
    const GoogleOAuthClients clients = co_await std::move(loading);
    if (!state) {
        co_return;
    }
    const auto service = tokenService(clients);
    // This waits on Google, so it takes the waiting lane, and the quitting token ends the wait
    // when the app closes.
    auto signingOut = state_.workers.runWaiting(
        [service, reference = authorization.tokenReference, stop = state_.workers.quitting()] {
            return service->signOut(reference, stop);
        });
    const std::exception_ptr failure = (co_await std::move(signingOut)).error();
    if (failure) {
        AppLog::write(LogMessage::of("auth: couldn\u2019t revoke the unused tokens of ",
                                     logEmail(authorization.email), " at Google: ", logError(failure)));
    } else {
        AppLog::write(LogMessage::of("auth: revoked the unused tokens of ", logEmail(authorization.email)));
    }
}

// Writes the event twice with different content: the log gets a redacted address and error, while
// the activity row, which the user reads, gets the details as passed.
QCoro::Task<> AccountActions::recordSignInEvent(std::string message, std::string details,
                                                std::optional<std::string> email, std::exception_ptr error) {
    // The line is put together as a plain string, so the address and the error have to be redacted
    // here before they reach the log.
    const std::string who = email ? LogRedaction::email(*email) : "new account";
    std::string line = "auth: " + message + ": " + who;
    if (error) {
        line += ": " + LogRedaction::describe(error);
    }
    AppLog::write(LogMessage(line));
    if (const auto& database = state_.storage.database()) {
        auto recording =
            recordActivity(database->dbPool(), "auth", message, details, state_.clock.now(), state_.workers);
        co_await std::move(recording);
    }
}

// Gives nothing when storage is not open, when no client is installed or when its file cannot be
// read; it does not tell these cases apart.
QCoro::Task<std::optional<GoogleOAuthConfiguration>> AccountActions::installedOAuthConfiguration() {
    if (!state_.storage.storagePaths()) {
        co_return std::nullopt;
    }
    auto loading = state_.workers.run(loadClients(*state_.storage.storagePaths()));
    co_return (co_await std::move(loading)).installed;
}

// Validates the input, installs the new client file, signs out the accounts of the previous client
// if the id changed, then reloads what depends on the client. Bad input throws before anything on
// disk changes.
QCoro::Task<> AccountActions::saveOAuthClient(std::string clientId, std::string clientSecret) {
    if (!state_.storage.storagePaths()) {
        throw CorvaneAppError::databaseUnavailable();
    }
    const StoragePaths paths = *state_.storage.storagePaths();
    const auto file = GoogleOAuthConfiguration::clientFileData(clientId, clientSecret);
    if (!file) {
        throw GoogleOAuthClientFileError::malformed();
    }
    QPointer<QObject> state(state_.lifetime);
    // The client file is read and replaced on a worker; the previous client signs out below.
    auto installing = state_.workers.run([paths, file = *file, previousClients = loadClients(paths)] {
        // Must be read before install() replaces the file. Tokens issued to the previous client
        // can only be signed out with that client's own details.
        GoogleOAuthClients previous = previousClients();
        GoogleOAuthConfiguration::install(file, paths);
        return previous;
    });
    const GoogleOAuthClients previous = co_await std::move(installing);
    if (!state) {
        co_return;
    }
    // Only the id counts: a new secret for the same id keeps the accounts signed in. With no
    // client installed before, the result is false and the sign-out runs over whatever accounts
    // are listed.
    const bool sameClient = previous.installed && previous.installed->clientId == clientId;
    if (!sameClient) {
        auto signingOut = signOutAllAccounts(previous);
        co_await std::move(signingOut);
        if (!state) {
            co_return;
        }
    }
    // Comes after the sign-outs, so the service starts using the new client once the old one's
    // accounts are done.
    state_.signIn.gmailService()->reloadOAuthClient();
    auto refreshing = state_.signIn.refreshOAuthClientId(paths);
    co_await std::move(refreshing);
    if (!state) {
        co_return;
    }
    // Adding an account without a client fails with a report under this key, which no longer
    // applies once a client is installed.
    state_.reports.dismissReport(signInKey(std::nullopt));
    co_await state_.reload.refreshSnapshot();
}

// Signs the accounts out one after the other and keeps their rows, so they can be reconnected
// under the new client.
QCoro::Task<> AccountActions::signOutAllAccounts(GoogleOAuthClients previousClients) {
    if (!state_.storage.database() || state_.accounts.accounts().empty()) {
        co_return;
    }
    QPointer<QObject> state(state_.lifetime);
    const auto service = tokenService(previousClients);
    // A copy, because the listed accounts can change while the loop is suspended.
    const std::vector<AccountRecord> accounts = state_.accounts.accounts();
    for (const auto& account : accounts) {
        // The demo account has no tokens at Google, and signing it out could never be undone.
        if (isDemoAccount(account)) {
            continue;
        }
        // The outcome is not used: even if Google could not be reached, the account is marked
        // signed out below, since its tokens belong to the replaced client. A failed revocation
        // has been recorded by then.
        auto signingOut = signOutAtGoogle(account, service, std::nullopt);
        co_await std::move(signingOut);
        if (!state || !state_.storage.database()) {
            co_return;
        }
        // A row that cannot be marked is passed over, so the remaining accounts still get signed
        // out and this one still shows as needing a reconnect.
        auto marking = state_.workers.run(
            [pool = state_.storage.database()->dbPool(), id = account.id, now = state_.clock.now()] {
                try {
                    AccountRepository(pool).markSignedOut(id, now);
                } catch (const std::exception&) {
                }
            });
        co_await std::move(marking);
        if (!state) {
            co_return;
        }
        state_.signIn.editAccountsNeedingReconnect([&](auto& ids) { ids.insert(account.id); });
    }
    if (state_.storage.database()) {
        auto recording =
            recordActivity(state_.storage.database()->dbPool(), "auth", "Signed out all accounts",
                           std::string("OAuth client changed"), state_.clock.now(), state_.workers);
        co_await std::move(recording);
    }
}

// Built anew for each use with the clients passed in, so a client change can still sign out
// through the previous client.
std::shared_ptr<GoogleOAuthTokenService>
AccountActions::tokenService(const GoogleOAuthClients& clients) const {
    const GoogleEndpoints& google = state_.ports.google;
    return std::make_shared<GoogleOAuthTokenService>(
        clients.with(google.tokenEndpoint, google.revocationEndpoint), state_.signIn.tokenStore(),
        std::make_shared<HttpTokenEndpointRequester>(),
        GoogleOAuthTokenService::gmailProfileEmail(google.gmailBaseURL), SystemClock::shared());
}

// Deletes an account's tokens and revokes them at Google, on the waiting lane. Gives nothing when
// `removal` is set and its mark is gone, which tells finishSignOut() to stop; otherwise the
// outcome carries any errors. A client change passes no removal, so no mark is checked.
QCoro::Task<std::optional<SignOutOutcome>>
AccountActions::signOutAtGoogle(AccountRecord account, std::shared_ptr<GoogleOAuthTokenService> service,
                                std::optional<PendingSignOut> removal) {
    const auto database = state_.storage.database();
    QPointer<QObject> state(state_.lifetime);
    auto signingOut = state_.workers.runWaiting(
        [service, store = state_.signIn.tokenStore(), pool = database ? database->dbPool() : nullptr, account,
         removal, stop = state_.workers.quitting()]() -> std::optional<SignOutOutcome> {
            // A sign-in brought the address back meanwhile: the tokens are the new account's.
            if (removal && pool && !AccountRemovalMarks(pool).isMarked(removal->mark.removalId)) {
                return std::nullopt;
            }
            if (isDemoAccount(account)) {
                // The demo account holds nothing at Google; a token left behind is harmless.
                try {
                    store->remove(account.oauthTokenRef);
                } catch (const std::exception&) {
                }
                return SignOutOutcome{};
            }
            // A removal passes the tokens it read when it was marked, so those are the ones
            // revoked even if the store holds others by now. With none passed, the service works
            // from the reference.
            return service->signOut(account.oauthTokenRef, stop,
                                    removal ? removal->tokens : std::optional<std::string>());
        });
    const std::optional<SignOutOutcome> outcome = co_await std::move(signingOut);
    // A sign-out that was stopped because the app quits is not a refusal by Google, so it is not
    // reported.
    if (state && outcome && outcome->revocationError && !outcome->stopped()) {
        auto reporting = reportRevocationFailure(account, outcome->revocationError);
        co_await std::move(reporting);
    }
    co_return std::optional<SignOutOutcome>(outcome);
}

// Logs the failure with a redacted address and adds an activity row with the full one and the page
// where access can be removed by hand.
QCoro::Task<> AccountActions::reportRevocationFailure(AccountRecord account, std::exception_ptr error) {
    AppLog::write(LogMessage::of("auth: couldn\u2019t revoke ", logEmail(account.email),
                                 " at Google: ", logError(error)));
    if (const auto& database = state_.storage.database()) {
        auto recording = recordActivity(database->dbPool(), "auth", "Couldn\u2019t revoke access at Google",
                                        account.email + ": " + asSentence(errorDescription(error)) +
                                            " Remove Corvane at " + std::string(googlePermissionsPage) + ".",
                                        state_.clock.now(), state_.workers);
        co_await std::move(recording);
    }
}

// Looks the ids up in the current list of accounts; an id that is not listed is dropped.
QCoro::Task<> AccountActions::refreshLabels(std::vector<std::string> accountIds) {
    std::vector<AccountRecord> accounts;
    for (const auto& id : accountIds) {
        for (const auto& account : state_.accounts.accounts()) {
            if (account.id == id) {
                accounts.push_back(account);
            }
        }
    }
    co_await refreshLabels(std::move(accounts));
}

// Refreshes the labels of several accounts at once. An account already being refreshed is not
// fetched in parallel but noted for another round by the refresh that is running, so the newer
// request still sees labels fetched after it was made.
QCoro::Task<> AccountActions::refreshLabels(std::vector<AccountRecord> accounts) {
    std::vector<AccountRecord> collected;
    for (auto& account : accounts) {
        if (state_.accounts.refreshingAccountIds().contains(account.id)) {
            labelRefreshAgainAccountIds_.insert(account.id);
        } else {
            collected.push_back(std::move(account));
        }
    }
    if (collected.empty()) {
        co_return;
    }
    // Marked before the first await, so a call that comes in meanwhile sees these accounts as
    // busy.
    state_.accounts.editRefreshingAccountIds([&](auto& ids) {
        for (const auto& account : collected) {
            ids.insert(account.id);
        }
    });
    QPointer<QObject> state(state_.lifetime);
    // QCoro tasks start running when called, so this loop starts every fetch and the next one only
    // gathers the results.
    std::vector<QCoro::Task<bool>> tasks;
    for (const auto& account : collected) {
        tasks.push_back(refreshLabelsRepeatedly(account));
    }
    bool stored = false;
    for (auto& task : tasks) {
        // The await stands on the left of the or. The other way round, the first true would skip
        // the remaining awaits.
        stored = (co_await std::move(task)) || stored;
    }
    if (!state) {
        co_return;
    }
    // One snapshot for the whole batch, and none when no account got new labels.
    if (stored) {
        co_await state_.reload.refreshSnapshot();
        if (!state) {
            co_return;
        }
    }
    // Cleared after the snapshot, so the accounts count as refreshing until the new labels are
    // visible.
    state_.accounts.editRefreshingAccountIds([&](auto& ids) {
        for (const auto& account : collected) {
            ids.erase(account.id);
        }
    });
}

// Repeats while another request came in during the round. One such request makes erase() return 1
// and causes a second round; if nothing more arrives, the next erase() returns 0 and the loop
// ends. Several requests during one round are folded into one.
QCoro::Task<bool> AccountActions::refreshLabelsRepeatedly(AccountRecord account) {
    QPointer<QObject> state(state_.lifetime);
    bool stored = false;
    do {
        auto refreshing = refreshLabelsOnce(account);
        if (co_await std::move(refreshing)) {
            stored = true;
        }
        // Checked before the loop condition, which reads a member of this object.
        if (!state) {
            co_return stored;
        }
    } while (labelRefreshAgainAccountIds_.erase(account.id) > 0);
    co_return stored;
}

// Fetches and stores the labels once. True means they were stored; failures are dealt with here
// and come back as false, so one account's error does not stop the others in the batch.
QCoro::Task<bool> AccountActions::refreshLabelsOnce(AccountRecord account) {
    QPointer<QObject> state(state_.lifetime);
    auto fallible = [&]() -> QCoro::Task<> {
        const auto database = state_.storage.database();
        if (!database) {
            throw CorvaneAppError::databaseUnavailable();
        }
        // Waits on Gmail, so on the waiting lane; quitting ends the wait.
        auto fetching =
            state_.workers.runWaiting([gmail = state_.signIn.gmailService(), pool = database->dbPool(),
                                       id = account.id, stop = state_.workers.quitting()] {
                // Fetched in full before the stored labels are replaced, so a failed request
                // leaves the old ones in place.
                const auto labels = gmail->labels(id, stop);
                LabelRepository(pool).replaceLabels(labels, id);
            });
        co_await std::move(fetching);
        if (!state) {
            co_return;
        }
        state_.accounts.editLabelsRefreshedAt(
            [&](auto& refreshed) { refreshed[account.id] = state_.clock.now(); });
    };
    std::exception_ptr error = co_await failureOf(fallible);
    if (!state) {
        co_return false;
    }
    if (!error) {
        co_return true;
    }
    bool authFailure = false;
    try {
        // Rethrown to sort the failure by type. A cancellation ends quietly, a standard exception
        // is checked for being an authentication failure, and anything else counts as an ordinary
        // failure and is logged.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        co_return false;
    } catch (const std::exception& failure) {
        authFailure = SyncErrorClassifier::isAuthFailure(failure);
    } catch (...) {
    }
    if (authFailure) {
        // Goes through the sync controller, so a rejected sign-in is treated the same whether a
        // sync or a label refresh ran into it.
        auto handling = state_.reload.sync().handleAccountFailure(account, error);
        co_await std::move(handling);
    } else {
        AppLog::write(LogMessage::of("labels: ", logEmail(account.email), " failed: ", logError(error)));
    }
    co_return false;
}

// Without a mark, deleteAccount() creates one; finishRemovals() passes the mark of an interrupted
// removal instead.
QCoro::Task<> AccountActions::remove(AccountRecord account) {
    co_await removeAccount(std::move(account), std::nullopt);
}

// Removes an account in two stages: the local rows go first and the UI is updated, then
// finishSignOut() deals with Google. The account counts as being removed only during the first
// stage.
QCoro::Task<> AccountActions::removeAccount(AccountRecord account, std::optional<AccountRemovalMark> mark) {
    // A second request for an account already being removed is dropped.
    if (state_.accounts.removingAccountIds().contains(account.id)) {
        co_return;
    }
    state_.accounts.editRemovingAccountIds([&](auto& ids) { ids.insert(account.id); });
    QPointer<QObject> state(state_.lifetime);
    const std::string title = "Couldn\u2019t remove " + account.email;
    // Stays empty unless the rows were deleted, so a failed deletion never signs the account out.
    std::optional<PendingSignOut> signOut;
    auto fallible = [&]() -> QCoro::Task<> {
        auto deleting = deleteAccount(account, std::move(mark));
        signOut = co_await std::move(deleting);
    };
    std::exception_ptr error = co_await failureOf(fallible);
    if (!state) {
        co_return;
    }
    // Published before Google is asked anything: from here on nothing syncs the account or writes
    // the Smart Folders it took with it, however long the sign-out takes.
    if (!error) {
        // A failed refresh is reported like a failed deletion, but `signOut` is set by then, so
        // the sign-out below still runs for the rows that are gone.
        error = (co_await state_.reload.refreshSnapshot()).error;
        if (!state) {
            co_return;
        }
    }
    if (error) {
        state_.reports.postReport(title, errorDescription(error), NotificationSubject::account(account.id),
                                  std::nullopt, std::nullopt);
        // After a failed deletion the account still exists, so the views are brought back in line
        // with the database.
        co_await state_.reload.refreshSnapshot();
        if (!state) {
            co_return;
        }
    }
    // A removal of an account that a sign-in brings back may start while this one still waits.
    state_.accounts.editRemovingAccountIds([&](auto& ids) { ids.erase(account.id); });
    if (signOut) {
        auto finishing = finishSignOut(std::move(account), std::move(*signOut));
        co_await std::move(finishing);
    }
}

// Takes up removals that were cut short, one at a time. If the rows are still there, the whole
// removal runs again under its old mark; if they are gone, only the sign-out and clean-up are
// left.
QCoro::Task<> AccountActions::finishRemovals(std::vector<AccountRemovalMark> marked) {
    QPointer<QObject> state(state_.lifetime);
    for (auto& mark : marked) {
        // Looked up anew in each round, because the removal before it changes the list.
        const auto& accounts = state_.accounts.accounts();
        const auto stored = std::find_if(accounts.begin(), accounts.end(), [&](const AccountRecord& listed) {
            return listed.id == mark.accountId;
        });
        if (!mark.rowsRemoved && stored != accounts.end()) {
            auto removing = removeAccount(*stored, mark);
            co_await std::move(removing);
        } else {
            // The account's row is gone, so a minimal record is built from the mark, with the
            // account id serving as the address too. The tokens read by the first run were held in
            // memory only, so none are passed and the sign-out uses the reference.
            AccountRecord account;
            account.id = mark.accountId;
            account.email = mark.accountId;
            // Copied before the mark is moved into the pending sign-out on the next statement.
            account.oauthTokenRef = mark.tokenReference;
            auto finishing = finishSignOut(std::move(account), PendingSignOut{std::move(mark), std::nullopt});
            co_await std::move(finishing);
        }
        if (!state) {
            co_return;
        }
    }
}

// Marks the account, reads its tokens, then deletes the rows, and returns what finishSignOut()
// needs. On failure it throws, and removeAccount() reports it.
QCoro::Task<AccountActions::PendingSignOut>
AccountActions::deleteAccount(AccountRecord account, std::optional<AccountRemovalMark> mark) {
    const auto database = state_.storage.database();
    if (!database || !state_.storage.storagePaths()) {
        throw CorvaneAppError::databaseUnavailable();
    }
    const AccountRemovalMarks marks(database->dbPool());
    QPointer<QObject> state(state_.lifetime);
    // Marked before anything goes and unmarked last, so a removal that a quit or a crash cut
    // short is finished at the next start. The tokens are taken once marked: a sign-in of the same
    // address stores others under the same reference later, and the sign-out must revoke these.
    auto marking = state_.workers.run([marks, account, mark, store = state_.signIn.tokenStore()] {
        // A resumed removal keeps its existing mark, so one removal has one id from start to end.
        PendingSignOut pending{mark ? *mark : marks.mark(account), std::nullopt};
        try {
            pending.tokens = store->read(account.oauthTokenRef);
        } catch (const std::exception&) {
            // Read again by the sign-out.
        }
        return pending;
    });
    PendingSignOut pending = co_await std::move(marking);
    if (!state) {
        // The caller finds the lifetime object gone as well and returns without a report. The mark
        // stays, so the next start carries on.
        throw CancellationError();
    }
    // The rules and the account (with the cascade over its messages) change in one transaction.
    // One that fails (a full disk) leaves the account as it was, signed in and no longer marked.
    auto removing = state_.workers.run([marks, id = account.id, mark = pending.mark] {
        try {
            marks.dbPool->write([&](DatabaseConnection& db) {
                MappingRepository::removeAccount(db, id);
                AccountRepository::remove(db, id);
                AccountRemovalMarks::markRowsRemoved(db, mark);
            });
        } catch (...) {
            // Unmarking is a separate write, as the failed one was rolled back. Whether it works
            // or not, the first error is rethrown so the user learns why the removal failed.
            try {
                marks.unmark(mark.removalId);
            } catch (const std::exception&) {
                // Still marked: the next start finishes the removal the user asked for.
            }
            throw;
        }
    });
    co_await std::move(removing);
    if (!state) {
        throw CancellationError();
    }
    // The database was updated through a copy of the mark, so the copy returned here is brought in
    // line with it.
    pending.mark.rowsRemoved = true;
    co_return PendingSignOut(pending);
}

// The last stage of a removal: signs out, deletes the downloads folder and unmarks. Each early
// return leaves the mark as it is, so a removal that is still marked can be taken up again at the
// next start.
QCoro::Task<> AccountActions::finishSignOut(AccountRecord account, PendingSignOut pending) {
    if (!state_.storage.database() || !state_.storage.storagePaths()) {
        co_return;
    }
    const StoragePaths paths = *state_.storage.storagePaths();
    const AccountRemovalMarks marks(state_.storage.database()->dbPool());
    QPointer<QObject> state(state_.lifetime);
    auto loading = state_.workers.run(loadClients(paths));
    const GoogleOAuthClients clients = co_await std::move(loading);
    if (!state) {
        co_return;
    }
    // Copied first, because `pending` is moved into the sign-out and the id is needed again for
    // unmarking.
    const std::string removalId = pending.mark.removalId;
    auto signingOut = signOutAtGoogle(account, tokenService(clients), std::move(pending));
    const std::optional<SignOutOutcome> outcome = co_await std::move(signingOut);
    // A sign-in that brought the address back ended this removal; one stopped by a quit stays
    // marked, and the next start goes on.
    if (!state || !outcome || outcome->stopped()) {
        co_return;
    }
    // Only tokens left in the store keep the removal open. A failed revocation does not: it has
    // been recorded for the user, and the clean-up goes on.
    if (outcome->deletionError) {
        AppLog::write(LogMessage::of("auth: couldn\u2019t delete the tokens of ", logEmail(account.email),
                                     ": ", logError(outcome->deletionError), "; the next start tries again"));
        co_return;
    }
    // The downloads folder is named by the address: one that a sign-in brought back keeps it.
    const auto downloads = paths.blobsURL() / FilenameSanitizer::sanitize(account.id, "account");
    auto finishing = state_.workers.run([marks, id = account.id, removalId, downloads] {
        // Asked on the worker just before deleting, since a sign-in can store the address again
        // after the sign-out. For example, an account removed and added again meanwhile has a row,
        // so its downloads stay and only the mark goes.
        if (!AccountRepository(marks.dbPool).fetch(id)) {
            // Files that cannot be deleted are passed over, so a locked download does not keep the
            // removal open.
            std::error_code ignored;
            std::filesystem::remove_all(downloads, ignored);
        }
        // Comes last: a quit before this point leaves the mark, and the steps above can be
        // repeated without harm to a removal half done.
        marks.unmark(removalId);
    });
    // If the row cannot be read or the mark cannot be cleared, the failure is logged and the
    // removal stays marked.
    try {
        co_await std::move(finishing);
    } catch (const std::exception& error) {
        AppLog::write(LogMessage::of("auth: the removal of ", logEmail(account.email),
                                     " stays marked: ", logError(error)));
    }
}

} // namespace corvane
