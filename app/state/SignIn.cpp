#include "app/state/SignIn.h"

#include "app/state/WorkerPool.h"
#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/rules/LabelThreadCountCache.h"

#include <QPointer>

namespace corvane {

SignIn::SignIn(std::shared_ptr<TokenStore> tokenStore,
               AccountRoutingGmailService::RealServiceFactory gmailFactory, WorkerPool& workers, Clock& clock)
    : workers_(workers), clock_(clock), tokenStore_(std::move(tokenStore)),
      gmailService_(std::make_shared<AccountRoutingGmailService>(tokenStore_, std::move(gmailFactory))) {}

std::optional<std::string> SignIn::installedClientId(const StoragePaths& paths) {
    try {
        if (const auto& installed = GoogleOAuthClients::load(paths).installed) {
            return installed->clientId;
        }
    } catch (const std::exception&) {
        // An unreadable or malformed client file is no client; the settings view says why.
    }
    return std::nullopt;
}

QCoro::Task<> SignIn::refreshOAuthClientId(StoragePaths paths) {
    QPointer<SignIn> self(this);
    const std::int64_t token = ++clientIdReadsStarted_;
    auto reading = workers_.run([paths = std::move(paths)] { return installedClientId(paths); });
    std::optional<std::string> clientId = co_await std::move(reading);
    if (!self || token < clientIdReadApplied_) {
        co_return;
    }
    clientIdReadApplied_ = token;
    setOauthClientId(std::move(clientId));
}

void SignIn::publishClientIdRead(std::optional<std::string> clientId) {
    clientIdReadApplied_ = ++clientIdReadsStarted_;
    setOauthClientId(std::move(clientId));
}

namespace {

// The cache and the Gmail service it asks, kept alive together by whoever holds the cache.
struct CountsWithGmail {
    CountsWithGmail(std::shared_ptr<AccountRoutingGmailService> service, Clock& clock)
        : gmail(std::move(service)), cache(*gmail, std::chrono::duration<double>(300), clock) {}
    std::shared_ptr<AccountRoutingGmailService> gmail;
    LabelThreadCountCache cache;
};

} // namespace

QCoro::Task<std::map<std::string, std::int64_t>>
SignIn::labelThreadCounts(std::string accountId, std::vector<std::string> labelIds) {
    if (!labelThreadCounts_) {
        auto owned = std::make_shared<CountsWithGmail>(gmailService_, clock_);
        labelThreadCounts_ = std::shared_ptr<LabelThreadCountCache>(owned, &owned->cache);
    }
    // The worker keeps the cache, and the Gmail service it asks, for as long as it runs.
    return workers_.runWaiting(
        [cache = labelThreadCounts_, stop = workers_.quitting(), accountId = std::move(accountId),
         labelIds = std::move(labelIds)] { return cache->counts(accountId, labelIds, stop); });
}

} // namespace corvane
