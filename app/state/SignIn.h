#pragma once

#include "app/state/Observed.h"
#include "app/state/UserActionState.h"
#include "core/auth/TokenStore.h"
#include "core/platform/Clock.h"
#include "core/services/AccountRoutingGmailService.h"
#include "core/storage/StoragePaths.h"

#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class LabelThreadCountCache;
class WorkerPool;

// Signing in to Google: the installed OAuth client's id, the token store and the Gmail service
// over it, whether an account is being added and which accounts must sign in again.
class SignIn final : public QObject, public SignInState {
    Q_OBJECT

public:
    using IdSet = corvane::IdSet;

    SignIn(std::shared_ptr<TokenStore> tokenStore,
           AccountRoutingGmailService::RealServiceFactory gmailFactory, WorkerPool& workers, Clock& clock);

    CORVANE_OBSERVED(bool, isAddingAccount, IsAddingAccount)
    CORVANE_OBSERVED_EDITED(IdSet, accountsNeedingReconnect, AccountsNeedingReconnect)
    CORVANE_OBSERVED(std::optional<std::string>, oauthClientId, OauthClientId)

public:
    void editAccountsNeedingReconnect(const std::function<void(IdSet&)>& edit) override {
        editAccountsNeedingReconnect<>(edit);
    }
    const std::shared_ptr<TokenStore>& tokenStore() const override { return tokenStore_; }
    const std::shared_ptr<AccountRoutingGmailService>& gmailService() const override { return gmailService_; }

    // The installed OAuth client's id, read on a worker and published after; a missing or
    // unreadable client file counts as none. Start-up reads it with the storage, before the
    // state is ready, so no one sees "no client" while it is read.
    QCoro::Task<> refreshOAuthClientId(StoragePaths paths) override;
    // The same read, for a worker.
    static std::optional<std::string> installedClientId(const StoragePaths& paths);
    // Publishes an id read elsewhere (start-up's, with the storage) over any read still running.
    void publishClientIdRead(std::optional<std::string> clientId);

    // Thread counts of the account's labels from Gmail (through a cache made on first use), on
    // the waiting lane; quitting ends the wait. Labels whose count Gmail did not give are missing.
    QCoro::Task<std::map<std::string, std::int64_t>> labelThreadCounts(std::string accountId,
                                                                       std::vector<std::string> labelIds);

Q_SIGNALS:
    void isAddingAccountChanged();
    void accountsNeedingReconnectChanged();
    void oauthClientIdChanged();

private:
    WorkerPool& workers_;
    Clock& clock_;
    std::shared_ptr<TokenStore> tokenStore_;
    std::shared_ptr<AccountRoutingGmailService> gmailService_;
    std::shared_ptr<LabelThreadCountCache> labelThreadCounts_;
    // Client id reads started and the latest one published.
    std::int64_t clientIdReadsStarted_ = 0;
    std::int64_t clientIdReadApplied_ = 0;
};

} // namespace corvane
