#pragma once

#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/GmailService.h"

#include <memory>
#include <string_view>
#include <utility>

namespace corvane {

// A message's metadata from its metadata-format resource.
GmailMessageMetadata makeMessageMetadata(const GmailMessageResource& message);

// The display name and the address of a From header value: the address between the first "<"
// and a later first ">", the name before it (trimmed, one pair of enclosing quotes removed, the
// address when empty); otherwise both are the whole value.
std::pair<std::string, std::string> splitFromHeader(std::string_view value);

// Gmail's millisecond text as whole seconds toward zero; 0 when absent or unreadable.
std::int64_t internalDateSeconds(const std::optional<std::string>& milliseconds);

// GmailService over the Gmail REST API. Holds nothing mutable; every call is independent.
class RealGmailService final : public GmailService {
public:
    // Metadata requests one history call keeps in flight at most.
    static constexpr std::size_t historyFetchConcurrency = 12;

    // `owned` keeps alive whatever the client refers to (token service, clock, random source).
    explicit RealGmailService(std::shared_ptr<const GmailAPIClient> client, std::shared_ptr<void> owned = {});

    const GmailAPIClient& client() const { return *client_; }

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
    std::vector<GmailMessageMetadata> fetchMetadata(const std::string& accountId,
                                                    const std::vector<GmailMessageListEntry>& messages,
                                                    std::stop_token stop) const;

    std::shared_ptr<const GmailAPIClient> client_;
    std::shared_ptr<void> owned_;
};

} // namespace corvane
