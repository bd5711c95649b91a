#pragma once

#include "core/gmail/GmailService.h"
#include "core/platform/Clock.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// An in-memory demo mailbox answering every GmailService call without network or sign-in:
// three labels, three threads of four messages and one PDF attachment, all fixed data. Immutable
// after construction; any number of calls may run at once.
class FakeGmailService final : public GmailService {
public:
    struct FakeAttachment {
        std::string filename;
        std::string mimeType;
        std::string attachmentId;
        std::string data;

        bool operator==(const FakeAttachment&) const = default;
    };

    // The demo account's id, which is also its address.
    static constexpr std::string_view accountId = "demo@corvane.example";
    // "fake:keychain:" followed by the demo account's address.
    static constexpr std::string_view tokenReference = "fake:keychain:demo@corvane.example";
    // The host every demo Message-ID names.
    static constexpr std::string_view messageIdHost = "mail.corvane-demo.invalid";

    // The demo mailbox for the account. A page size below 1 counts as 1.
    FakeGmailService(const std::string& accountId, std::int64_t pageSize,
                     Clock& clock = SystemClock::shared());
    // Any labels and messages, without attachments.
    FakeGmailService(std::vector<LabelRecord> labels, const std::vector<GmailMessageMetadata>& messages,
                     std::int64_t pageSize, Clock& clock = SystemClock::shared());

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
    static_assert(tokenReference.starts_with("fake:keychain:") &&
                  tokenReference.substr(std::string_view("fake:keychain:").size()) == accountId);

    FakeGmailService(std::vector<LabelRecord> labels, const std::vector<GmailMessageMetadata>& messages,
                     std::map<std::string, std::vector<FakeAttachment>> attachments, std::int64_t pageSize,
                     Clock& clock);

    const GmailMessageMetadata& find(const std::string& messageId) const;

    std::vector<LabelRecord> labels_;
    std::map<std::string, GmailMessageMetadata> messagesById_;
    std::map<std::string, std::string> rawMessages_;
    std::map<std::string, std::vector<FakeAttachment>> attachmentsByMessage_;
    std::int64_t pageSize_;
    Clock& clock_;
};

} // namespace corvane
