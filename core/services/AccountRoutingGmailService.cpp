/*
 * Picks the service for each call by account id and forwards the call to it. Every forwarding
 * method goes through service(), which returns a shared pointer, so a call keeps its service alive
 * even if reloadOAuthClient() drops the stored one meanwhile. The choice is made anew on each call
 * and never remembered per account, and exceptions from the chosen service pass straight to the
 * caller.
 */
#include "core/services/AccountRoutingGmailService.h"

#include "core/services/RealGmailServiceFactory.h"

namespace corvane {

// The demo service is built at once, the real one not until a call needs it. An empty makeReal
// tests false and is replaced by the default factory.
AccountRoutingGmailService::AccountRoutingGmailService(std::shared_ptr<TokenStore> tokenStore,
                                                       RealServiceFactory makeReal)
    : fake_(std::make_shared<FakeGmailService>(std::string(FakeGmailService::accountId), 2)),
      tokenStore_(std::move(tokenStore)),
      makeReal_(makeReal ? std::move(makeReal) : RealServiceFactory([](std::shared_ptr<TokenStore> store) {
          return std::shared_ptr<GmailService>(RealGmailServiceFactory::makeDefault(std::move(store)));
      })) {}

void AccountRoutingGmailService::reloadOAuthClient() {
    std::lock_guard guard(lock_);
    // Gives up only this object's reference. If no running call holds another, the old service is
    // destroyed here, with the lock still held.
    real_.reset();
}

std::shared_ptr<GmailService> AccountRoutingGmailService::service(const std::string& accountId) {
    // Needs no lock: fake_ is set in the constructor and not reassigned afterwards, so demo calls
    // do not wait while a real service is being built.
    if (accountId == FakeGmailService::accountId) {
        return fake_;
    }
    std::lock_guard guard(lock_);
    // Built under the lock so concurrent first calls share one service; a failed build leaves
    // it absent and the next call tries again.
    if (!real_) {
        // The factory must not call back into service() for a real account or into
        // reloadOAuthClient(), because the mutex is not recursive. It must return a service or
        // throw, as the forwarding methods use the result without a null check.
        real_ = makeReal_(tokenStore_);
    }
    // The returned copy is made before the guard releases the lock, so a reload cannot reset real_
    // in the middle of copying.
    return real_;
}

std::optional<std::string> AccountRoutingGmailService::profileHistoryId(const std::string& accountId,
                                                                        std::stop_token stop) {
    // The temporary shared pointer lives until the end of the full expression, which covers the
    // whole forwarded call; the other forwarding methods rely on this too.
    return service(accountId)->profileHistoryId(accountId, stop);
}

std::vector<LabelRecord> AccountRoutingGmailService::labels(const std::string& accountId,
                                                            std::stop_token stop) {
    // The stop token reaches only the chosen service; waiting for the lock inside service() does
    // not watch it.
    return service(accountId)->labels(accountId, stop);
}

GmailMessageListPage AccountRoutingGmailService::messages(const std::string& accountId,
                                                          const std::string& labelId,
                                                          const std::optional<std::string>& pageToken,
                                                          std::stop_token stop) {
    return service(accountId)->messages(accountId, labelId, pageToken, stop);
}

GmailMessageMetadata AccountRoutingGmailService::metadata(const std::string& accountId,
                                                          const std::string& messageId,
                                                          std::stop_token stop) {
    return service(accountId)->metadata(accountId, messageId, stop);
}

std::string AccountRoutingGmailService::rawMessage(const std::string& accountId, const std::string& messageId,
                                                   std::stop_token stop) {
    return service(accountId)->rawMessage(accountId, messageId, stop);
}

GmailFullMessage AccountRoutingGmailService::fullMessage(const std::string& accountId,
                                                         const std::string& messageId, std::stop_token stop) {
    return service(accountId)->fullMessage(accountId, messageId, stop);
}

std::string AccountRoutingGmailService::attachment(const std::string& accountId, const std::string& messageId,
                                                   const std::string& attachmentId, std::stop_token stop) {
    return service(accountId)->attachment(accountId, messageId, attachmentId, stop);
}

std::vector<GmailMessageMetadata> AccountRoutingGmailService::thread(const std::string& accountId,
                                                                     const std::string& threadId,
                                                                     std::stop_token stop) {
    return service(accountId)->thread(accountId, threadId, stop);
}

GmailHistoryDelta AccountRoutingGmailService::history(const std::string& accountId,
                                                      const std::string& startHistoryId,
                                                      std::stop_token stop) {
    return service(accountId)->history(accountId, startHistoryId, stop);
}

std::int64_t AccountRoutingGmailService::labelThreadCount(const std::string& accountId,
                                                          const std::string& labelId, std::stop_token stop) {
    return service(accountId)->labelThreadCount(accountId, labelId, stop);
}

GmailThreadSearchPage AccountRoutingGmailService::searchThreads(const std::string& accountId,
                                                                const std::string& query,
                                                                const std::optional<std::string>& pageToken,
                                                                std::int64_t maxResults,
                                                                std::stop_token stop) {
    // Each page is a separate lookup, so a search that spans a reload sends its next page token to
    // the new service.
    return service(accountId)->searchThreads(accountId, query, pageToken, maxResults, stop);
}

} // namespace corvane
