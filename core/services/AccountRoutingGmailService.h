#pragma once

#include "core/auth/TokenStore.h"
#include "core/gmail/FakeGmailService.h"
#include "core/gmail/GmailService.h"

#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

// The application's one GmailService: the demo account's calls go to the demo mailbox, every
// other account's to one real service, built on first use and dropped by reloadOAuthClient().
// Calls are forwarded unchanged; the lock is held only to check or build the real service.
class AccountRoutingGmailService final : public GmailService {
public:
    // Builds the real service over the token store; RealGmailServiceFactory::makeDefault by default.
    using RealServiceFactory = std::function<std::shared_ptr<GmailService>(std::shared_ptr<TokenStore>)>;

    explicit AccountRoutingGmailService(std::shared_ptr<TokenStore> tokenStore,
                                        RealServiceFactory makeReal = {});

    // The next real-account call builds a new real service from the current OAuth client file;
    // calls already running finish with the one they started with.
    void reloadOAuthClient();

    // The demo service for the demo account (exact comparison), else the real service.
    std::shared_ptr<GmailService> service(const std::string& accountId);

    std::optional<std::string> profileHistoryId(const std::string& accountId,
                                                std::stop_token stop = {}) override;
    std::vector<LabelRecord> labels(const std::string& accountId, std::stop_token stop = {}) override;
    GmailMessageListPage messages(const std::string& accountId, const std::string& labelId,
                                  const std::optional<std::string>& pageToken,
                                  std::stop_token stop = {}) override;
    GmailMessageMetadata metadata(const std::string& accountId, const std::string& messageId,
                                  std::stop_token stop = {}) override;
    std::string rawMessage(const std::string& accountId, const std::string& messageId,
                           std::stop_token stop = {}) override;
    GmailFullMessage fullMessage(const std::string& accountId, const std::string& messageId,
                                 std::stop_token stop = {}) override;
    std::string attachment(const std::string& accountId, const std::string& messageId,
                           const std::string& attachmentId, std::stop_token stop = {}) override;
    std::vector<GmailMessageMetadata> thread(const std::string& accountId, const std::string& threadId,
                                             std::stop_token stop = {}) override;
    GmailHistoryDelta history(const std::string& accountId, const std::string& startHistoryId,
                              std::stop_token stop = {}) override;
    std::int64_t labelThreadCount(const std::string& accountId, const std::string& labelId,
                                  std::stop_token stop = {}) override;
    GmailThreadSearchPage searchThreads(const std::string& accountId, const std::string& query,
                                        const std::optional<std::string>& pageToken, std::int64_t maxResults,
                                        std::stop_token stop = {}) override;

private:
    std::shared_ptr<FakeGmailService> fake_;
    std::mutex lock_;
    std::shared_ptr<GmailService> real_;
    std::shared_ptr<TokenStore> tokenStore_;
    RealServiceFactory makeReal_;
};

} // namespace corvane
