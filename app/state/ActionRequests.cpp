#include "app/state/ActionRequests.h"

#include "app/state/Accounts.h"
#include "app/state/MainWindows.h"
#include "app/state/SignIn.h"
#include "app/state/WindowNavigation.h"

namespace corvane {

namespace {

void openGoogleOAuthSettings(WindowNavigation* navigation, MainWindows* windows) {
    if (navigation) {
        navigation->setRequestedSettingsSection(SettingsSection::googleOAuth);
    }
    if (windows) {
        windows->openMainWindow();
    }
}

} // namespace

void ActionRequests::beginAddAccount(WindowNavigation& navigation) {
    if (signIn_.oauthClientId()) {
        if (actions_) {
            actions_->connectAccount(std::nullopt);
        }
        return;
    }
    openGoogleOAuthSettings(&navigation, userActionPorts_.mainWindows);
}

QCoro::Task<> ActionRequests::reconnect(AccountRecord account) {
    if (signIn_.oauthClientId()) {
        if (!actions_) {
            co_return;
        }
        auto connecting = actions_->connectAccount(std::move(account));
        co_await std::move(connecting);
        co_return;
    }
    openGoogleOAuthSettings(userActionPorts_.navigation, userActionPorts_.mainWindows);
}

QCoro::Task<> ActionRequests::refreshLabelsIfStale(AccountRecord account, std::chrono::seconds maxAge) {
    if (signIn_.accountsNeedingReconnect().contains(account.id) ||
        accounts_.refreshingAccountIds().contains(account.id)) {
        co_return;
    }
    if (const auto refreshed = accounts_.labelsRefreshedAt().find(account.id);
        refreshed != accounts_.labelsRefreshedAt().end() && clock_.now() - refreshed->second < maxAge) {
        co_return;
    }
    std::vector<AccountRecord> stale;
    stale.push_back(std::move(account));
    if (!actions_) {
        co_return;
    }
    auto refreshing = actions_->refreshLabels(std::move(stale));
    co_await std::move(refreshing);
}

QCoro::Task<bool> ActionRequests::addLabel(LabelRecord label, MappingRecord mapping) {
    if (!actions_) {
        co_return false;
    }
    auto adding = actions_->addLabel(std::move(label), std::move(mapping));
    co_return co_await std::move(adding);
}

void ActionRequests::chooseOutputFolder(const MappingRecord& mapping, std::optional<std::string> message) {
    if (actions_) {
        actions_->chooseOutputFolder(mapping, std::move(message));
    }
}

} // namespace corvane
