#include "app/actions/AccountActions.h"

#include "app/platform/UrlOpener.h"
#include "app/state/ErrorText.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "app/state/UserActionPorts.h"
#include "app/state/WorkerPool.h"
#include "core/auth/GoogleOAuthSignIn.h"
#include "core/auth/LoopbackRedirectServer.h"
#include "core/base/CancellationError.h"
#include "core/gmail/FakeGmailService.h"
#include "core/notify/AppLog.h"
#include "core/notify/CorvaneAppError.h"
#include "core/notify/LogRedaction.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/sync/SyncErrorClassifier.h"
#include "core/text/FilenameSanitizer.h"
#include "core/text/UnicodeText.h"

#include <QPointer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>

namespace corvane {

namespace {

constexpr std::string_view googlePermissionsPage = "https://myaccount.google.com/permissions";

std::int64_t secondsSince1970(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// What a sign-out at Google answered: its error, or none.
struct SignOutOutcome {
    std::exception_ptr error;
};

bool isDemoAccount(const AccountRecord& account) {
    return account.id == FakeGmailService::accountId;
}

} // namespace

// One sign-in attempt: cancelling it stops its listener, also one created after the cancel.
struct AccountActions::SignInAttempt {
    std::stop_source stop;
    // Set by the sign-in once Google issued tokens, and once the account row is stored.
    std::optional<GoogleAccountAuthorization> authorization;
    bool accepted = false;

    void attach(std::shared_ptr<LoopbackRedirectServer> listener) {
        std::lock_guard lock(mutex);
        server = std::move(listener);
        if (stop.stop_requested()) {
            server->stop();
        }
    }

    void cancel() {
        std::lock_guard lock(mutex);
        stop.request_stop();
        if (server) {
            server->stop();
        }
    }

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
    return [=] {
        auto server = std::make_shared<LoopbackRedirectServer>();
        attempt->attach(server);
        return GoogleOAuthSignIn::run(*server, clients, tokenStore, loginHint, onAuthorized, openBrowser,
                                      gmailBaseURL);
    };
}

} // namespace

AccountActions::AccountActions(LaunchStatus& state) : state_(state) {}

AccountActions::~AccountActions() {
    for (auto& [key, signIn] : signIns_) {
        signIn.attempt->cancel();
    }
}

std::string AccountActions::signInKey(const std::optional<AccountRecord>& account) {
    return account ? "connect:" + account->id : "connect";
}

QCoro::Task<> AccountActions::connect(std::optional<AccountRecord> account) {
    if (!state_.storagePhase().isReady()) {
        co_return;
    }
    const std::string key = signInKey(account);
    if (const auto running = signIns_.find(key); running != signIns_.end()) {
        AppLog::write("auth: a new sign-in replaces the one in flight");
        running->second.attempt->cancel();
    }
    const Uuid id = Uuid::random();
    if (!account) {
        state_.setIsAddingAccount(true);
    }
    auto attempt = std::make_shared<SignInAttempt>();
    signIns_[key] = SignIn{id, attempt};

    QPointer<LaunchStatus> state(&state_);
    std::exception_ptr error;
    try {
        auto signingIn = signIn(account, attempt);
        co_await std::move(signingIn);
    } catch (...) {
        error = std::current_exception();
    }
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
    if (const auto entry = signIns_.find(key); entry != signIns_.end() && entry->second.id == id) {
        signIns_.erase(entry);
        if (!account) {
            state_.setIsAddingAccount(false);
        }
    }
}

QCoro::Task<> AccountActions::signIn(std::optional<AccountRecord> account,
                                     std::shared_ptr<SignInAttempt> attempt) {
    const auto database = state_.database();
    if (!database || !state_.storagePaths()) {
        throw CorvaneAppError::databaseUnavailable();
    }
    const UserActionPorts& ports = state_.userActionPorts();
    GoogleOAuthClients clients = GoogleOAuthClients::load(*state_.storagePaths());
    if (!clients.installed) {
        throw CorvaneAppError::oauthClientNotSet();
    }
    clients = clients.with(ports.google.tokenEndpoint, ports.google.revocationEndpoint);
    const auto tokenStore = state_.tokenStore();
    const std::optional<std::string> loginHint = account ? std::optional(account->email) : std::nullopt;

    UrlOpener* browser = ports.browser;
    GoogleOAuthSignIn::OpenBrowser openBrowser = [browser](const std::string& url) {
        const QUrl address(QString::fromStdString(url));
        if (!browser || !browser->open(address)) {
            AppLog::write("auth: no browser could open the sign-in page");
        }
    };
    QPointer<LaunchStatus> state(&state_);
    const auto gmail = state_.gmailService();
    GoogleOAuthSignIn::OnAuthorized onAuthorized =
        [this, state, gmail, account, attempt](const GoogleAccountAuthorization& authorization) {
            attempt->authorization = authorization;
            if (account && unicode::lowercased(authorization.email) != unicode::lowercased(account->email)) {
                throw CorvaneAppError::wrongGoogleAccount(account->email, authorization.email);
            }
            auto labels = gmail->labels(authorization.email, attempt->stop.get_token());
            // Nothing is written before this point, so a replaced attempt leaves no trace.
            throwIfCancelled(attempt->stop.get_token());
            const auto stored = callOnGuiThread([&]() -> std::exception_ptr {
                if (!state) {
                    return std::make_exception_ptr(CancellationError());
                }
                try {
                    storeConnectedAccount(authorization, account, std::move(labels), *attempt);
                    return nullptr;
                } catch (...) {
                    return std::current_exception();
                }
            });
            if (!stored) {
                throw CancellationError();
            }
            if (*stored) {
                std::rethrow_exception(*stored);
            }
        };
    auto work = browserSignIn(attempt, std::move(clients), tokenStore, loginHint, std::move(onAuthorized),
                              std::move(openBrowser), ports.google.gmailBaseURL);
    co_await state_.workers().run(std::move(work));
    if (!state) {
        co_return;
    }
    state_.dismissReport(signInKey(account));
    state_.requestReload();
}

void AccountActions::storeConnectedAccount(const GoogleAccountAuthorization& authorization,
                                           const std::optional<AccountRecord>& expected,
                                           std::vector<LabelRecord> labels, SignInAttempt& attempt) {
    const auto database = state_.database();
    if (!database) {
        throw CorvaneAppError::databaseUnavailable();
    }
    // A reconnect keeps the account it reconnects, also when Google spells the address in
    // other letter case: its id, and its token reference, where the new tokens move to.
    const std::string accountId = expected ? expected->id : authorization.email;
    const std::string tokenReference = expected ? expected->oauthTokenRef : authorization.tokenReference;
    if (tokenReference != authorization.tokenReference) {
        const auto& store = state_.tokenStore();
        if (const auto tokens = store->read(authorization.tokenReference)) {
            store->save(*tokens, tokenReference);
            store->remove(authorization.tokenReference);
        }
    }
    for (auto& label : labels) {
        label.accountId = accountId;
    }

    const auto now = state_.clock().now();
    const std::int64_t seconds = secondsSince1970(now);
    const AccountRepository accounts(database->dbPool());
    const auto existing = accounts.fetch(accountId);
    const AccountRecord record{accountId,
                               authorization.email,
                               tokenReference,
                               existing ? existing->lastHistoryId : std::nullopt,
                               existing ? existing->createdAt : seconds,
                               seconds,
                               std::nullopt};
    accounts.upsert(record);
    attempt.accepted = true;
    ActivityEventRepository(database->dbPool())
        .record("auth", "Connected Google account", authorization.email, now);
    AppLog::write(LogMessage::of("auth: connected ", logEmail(authorization.email)));
    LabelRepository(database->dbPool()).replaceLabels(labels, accountId);
    state_.editLabelsRefreshedAt([&](auto& refreshed) { refreshed[accountId] = now; });
    state_.sync().clearReconnect(accountId);
    state_.insertConnectedAccount(record, labels);
}

QCoro::Task<> AccountActions::handleSignInFailure(std::optional<AccountRecord> account,
                                                  std::shared_ptr<SignInAttempt> attempt,
                                                  std::exception_ptr error) {
    const std::string who = account ? account->email : "new account";
    const std::optional<std::string> email = account ? std::optional(account->email) : std::nullopt;
    QPointer<LaunchStatus> state(&state_);
    if (attempt->stop.stop_requested()) {
        recordSignInEvent("Sign-in replaced", who, email, nullptr);
    } else {
        const std::string description = errorDescription(error);
        recordSignInEvent("Sign-in failed", who + ": " + description, email, error);
        if (account) {
            state_.postReport("Couldn\u2019t reconnect " + account->email, description,
                              NotificationSubject::account(account->id),
                              NotificationAction::reconnect(account->id), signInKey(account));
        } else {
            state_.postReport("Couldn\u2019t add the account", description, NotificationSubject::app(),
                              std::nullopt, signInKey(account));
        }
        state_.refreshSnapshot();
    }
    if (!account && attempt->authorization && !attempt->accepted) {
        auto discarding = discardUnownedTokens(*attempt->authorization);
        co_await std::move(discarding);
    }
}

QCoro::Task<> AccountActions::discardUnownedTokens(GoogleAccountAuthorization authorization) {
    const auto database = state_.database();
    if (!database || !state_.storagePaths()) {
        co_return;
    }
    try {
        // Adding an address that is already connected renewed that account's own tokens.
        for (const auto& account : AccountRepository(database->dbPool()).fetchAll()) {
            if (account.oauthTokenRef == authorization.tokenReference) {
                co_return;
            }
        }
    } catch (const std::exception& error) {
        AppLog::write(LogMessage::of("auth: kept the new tokens of ", logEmail(authorization.email),
                                     ": the accounts could not be read: ", logError(error)));
        co_return;
    }
    GoogleOAuthClients clients;
    try {
        clients = GoogleOAuthClients::load(*state_.storagePaths());
    } catch (const std::exception&) {
    }
    const auto service = tokenService(clients);
    auto signingOut = state_.workers().run([service, reference = authorization.tokenReference] {
        return SignOutOutcome{service->signOut(reference)};
    });
    const std::exception_ptr failure = (co_await std::move(signingOut)).error;
    if (failure) {
        AppLog::write(LogMessage::of("auth: couldn\u2019t revoke the unused tokens of ",
                                     logEmail(authorization.email), " at Google: ", logError(failure)));
    } else {
        AppLog::write(LogMessage::of("auth: revoked the unused tokens of ", logEmail(authorization.email)));
    }
}

void AccountActions::recordSignInEvent(const std::string& message, const std::string& details,
                                       const std::optional<std::string>& email,
                                       const std::exception_ptr& error) {
    const std::string who = email ? LogRedaction::email(*email) : "new account";
    std::string line = "auth: " + message + ": " + who;
    if (error) {
        line += ": " + LogRedaction::describe(error);
    }
    AppLog::write(LogMessage(line));
    if (const auto& database = state_.database()) {
        try {
            ActivityEventRepository(database->dbPool())
                .record("auth", message, details, state_.clock().now());
        } catch (const std::exception&) {
        }
    }
}

std::optional<GoogleOAuthConfiguration> AccountActions::currentOAuthConfiguration() const {
    if (!state_.storagePaths()) {
        return std::nullopt;
    }
    try {
        return GoogleOAuthClients::load(*state_.storagePaths()).installed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QCoro::Task<> AccountActions::saveOAuthClient(std::string clientId, std::string clientSecret) {
    if (!state_.storagePaths()) {
        throw CorvaneAppError::databaseUnavailable();
    }
    const StoragePaths paths = *state_.storagePaths();
    GoogleOAuthClients previous;
    try {
        previous = GoogleOAuthClients::load(paths);
    } catch (const std::exception&) {
    }
    const auto file = GoogleOAuthConfiguration::clientFileData(clientId, clientSecret);
    if (!file) {
        throw GoogleOAuthClientFileError::malformed();
    }
    GoogleOAuthConfiguration::install(*file, paths);

    QPointer<LaunchStatus> state(&state_);
    const bool sameClient = previous.installed && previous.installed->clientId == clientId;
    if (!sameClient) {
        auto signingOut = signOutAllAccounts(previous);
        co_await std::move(signingOut);
        if (!state) {
            co_return;
        }
    }
    state_.gmailService()->reloadOAuthClient();
    state_.refreshOAuthClientId(paths);
    state_.dismissReport(signInKey(std::nullopt));
    co_await state_.refreshSnapshot();
}

QCoro::Task<> AccountActions::signOutAllAccounts(GoogleOAuthClients previousClients) {
    if (!state_.database() || state_.accounts().empty()) {
        co_return;
    }
    QPointer<LaunchStatus> state(&state_);
    const auto service = tokenService(previousClients);
    const std::vector<AccountRecord> accounts = state_.accounts();
    for (const auto& account : accounts) {
        // The demo account has no tokens at Google, and signing it out could never be undone.
        if (isDemoAccount(account)) {
            continue;
        }
        auto signingOut = signOutAtGoogle(account, service);
        co_await std::move(signingOut);
        if (!state || !state_.database()) {
            co_return;
        }
        try {
            AccountRepository(state_.database()->dbPool()).markSignedOut(account.id, state_.clock().now());
        } catch (const std::exception&) {
        }
        state_.editAccountsNeedingReconnect([&](auto& ids) { ids.insert(account.id); });
    }
    try {
        ActivityEventRepository(state_.database()->dbPool())
            .record("auth", "Signed out all accounts", std::string("OAuth client changed"),
                    state_.clock().now());
    } catch (const std::exception&) {
    }
}

std::shared_ptr<GoogleOAuthTokenService>
AccountActions::tokenService(const GoogleOAuthClients& clients) const {
    const GoogleEndpoints& google = state_.userActionPorts().google;
    return std::make_shared<GoogleOAuthTokenService>(
        clients.with(google.tokenEndpoint, google.revocationEndpoint), state_.tokenStore(),
        std::make_shared<HttpTokenEndpointRequester>(),
        GoogleOAuthTokenService::gmailProfileEmail(google.gmailBaseURL), SystemClock::shared());
}

QCoro::Task<> AccountActions::signOutAtGoogle(AccountRecord account,
                                              std::shared_ptr<GoogleOAuthTokenService> service) {
    if (isDemoAccount(account)) {
        try {
            state_.tokenStore()->remove(account.oauthTokenRef);
        } catch (const std::exception&) {
        }
        co_return;
    }
    QPointer<LaunchStatus> state(&state_);
    auto signingOut = state_.workers().run(
        [service, reference = account.oauthTokenRef] { return SignOutOutcome{service->signOut(reference)}; });
    const std::exception_ptr error = (co_await std::move(signingOut)).error;
    if (state && error) {
        reportRevocationFailure(account, error);
    }
}

void AccountActions::reportRevocationFailure(const AccountRecord& account, const std::exception_ptr& error) {
    AppLog::write(LogMessage::of("auth: couldn\u2019t revoke ", logEmail(account.email),
                                 " at Google: ", logError(error)));
    if (const auto& database = state_.database()) {
        try {
            ActivityEventRepository(database->dbPool())
                .record("auth", "Couldn\u2019t revoke access at Google",
                        account.email + ": " + errorDescription(error) + ". Remove Corvane at " +
                            std::string(googlePermissionsPage) + ".",
                        state_.clock().now());
        } catch (const std::exception&) {
        }
    }
}

QCoro::Task<> AccountActions::refreshLabels(std::vector<std::string> accountIds) {
    std::vector<AccountRecord> accounts;
    for (const auto& id : accountIds) {
        for (const auto& account : state_.accounts()) {
            if (account.id == id) {
                accounts.push_back(account);
            }
        }
    }
    co_await refreshLabels(std::move(accounts));
}

QCoro::Task<> AccountActions::refreshLabels(std::vector<AccountRecord> accounts) {
    std::vector<AccountRecord> collected;
    for (auto& account : accounts) {
        if (state_.refreshingAccountIds().contains(account.id)) {
            labelRefreshAgainAccountIds_.insert(account.id);
        } else {
            collected.push_back(std::move(account));
        }
    }
    if (collected.empty()) {
        co_return;
    }
    state_.editRefreshingAccountIds([&](auto& ids) {
        for (const auto& account : collected) {
            ids.insert(account.id);
        }
    });
    QPointer<LaunchStatus> state(&state_);
    std::vector<QCoro::Task<bool>> tasks;
    for (const auto& account : collected) {
        tasks.push_back(refreshLabelsRepeatedly(account));
    }
    bool stored = false;
    for (auto& task : tasks) {
        stored = (co_await std::move(task)) || stored;
    }
    if (!state) {
        co_return;
    }
    if (stored) {
        co_await state_.refreshSnapshot();
        if (!state) {
            co_return;
        }
    }
    state_.editRefreshingAccountIds([&](auto& ids) {
        for (const auto& account : collected) {
            ids.erase(account.id);
        }
    });
}

QCoro::Task<bool> AccountActions::refreshLabelsRepeatedly(AccountRecord account) {
    QPointer<LaunchStatus> state(&state_);
    bool stored = false;
    do {
        auto refreshing = refreshLabelsOnce(account);
        if (co_await std::move(refreshing)) {
            stored = true;
        }
        if (!state) {
            co_return stored;
        }
    } while (labelRefreshAgainAccountIds_.erase(account.id) > 0);
    co_return stored;
}

QCoro::Task<bool> AccountActions::refreshLabelsOnce(AccountRecord account) {
    QPointer<LaunchStatus> state(&state_);
    std::exception_ptr error;
    try {
        const auto database = state_.database();
        if (!database) {
            throw CorvaneAppError::databaseUnavailable();
        }
        auto fetching =
            state_.workers().run([gmail = state_.gmailService(), pool = database->dbPool(), id = account.id] {
                const auto labels = gmail->labels(id);
                LabelRepository(pool).replaceLabels(labels, id);
            });
        co_await std::move(fetching);
        if (!state) {
            co_return false;
        }
        state_.editLabelsRefreshedAt([&](auto& refreshed) { refreshed[account.id] = state_.clock().now(); });
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (!state) {
        co_return false;
    }
    bool authFailure = false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        authFailure = SyncErrorClassifier::isAuthFailure(failure);
    } catch (...) {
    }
    if (authFailure) {
        auto handling = state_.sync().handleAccountFailure(account, error);
        co_await std::move(handling);
    } else {
        AppLog::write(LogMessage::of("labels: ", logEmail(account.email), " failed: ", logError(error)));
    }
    co_return false;
}

QCoro::Task<> AccountActions::remove(AccountRecord account) {
    if (state_.removingAccountIds().contains(account.id)) {
        co_return;
    }
    state_.editRemovingAccountIds([&](auto& ids) { ids.insert(account.id); });
    QPointer<LaunchStatus> state(&state_);
    const std::string title = "Couldn\u2019t remove " + account.email;
    std::exception_ptr error;
    try {
        auto deleting = deleteAccount(account);
        co_await std::move(deleting);
    } catch (...) {
        error = std::current_exception();
    }
    if (!state) {
        co_return;
    }
    if (!error) {
        error = (co_await state_.refreshSnapshot()).error;
        if (!state) {
            co_return;
        }
    }
    if (error) {
        state_.postReport(title, errorDescription(error), NotificationSubject::account(account.id),
                          std::nullopt, std::nullopt);
        co_await state_.refreshSnapshot();
        if (!state) {
            co_return;
        }
    }
    state_.editRemovingAccountIds([&](auto& ids) { ids.erase(account.id); });
}

QCoro::Task<> AccountActions::deleteAccount(AccountRecord account) {
    const auto database = state_.database();
    if (!database || !state_.storagePaths()) {
        throw CorvaneAppError::databaseUnavailable();
    }
    const StoragePaths paths = *state_.storagePaths();
    GoogleOAuthClients clients;
    try {
        clients = GoogleOAuthClients::load(paths);
    } catch (const std::exception&) {
    }
    QPointer<LaunchStatus> state(&state_);
    auto signingOut = signOutAtGoogle(account, tokenService(clients));
    co_await std::move(signingOut);
    if (!state) {
        throw CancellationError();
    }
    MappingRepository(database->dbPool()).removeAccount(account.id);
    AccountRepository(database->dbPool()).remove(account.id);
    const auto downloads = paths.blobsURL() / FilenameSanitizer::sanitize(account.id, "account");
    auto removing = state_.workers().run([downloads] {
        std::error_code ignored;
        std::filesystem::remove_all(downloads, ignored);
    });
    co_await std::move(removing);
}

} // namespace corvane
