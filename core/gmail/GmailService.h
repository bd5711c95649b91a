#pragma once

#include "core/base/LoggableError.h"
#include "core/gmail/GmailFullMessage.h"
#include "core/model/Records.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane {

struct GmailMessageListEntry {
    std::string id{};
    std::string threadId{};

    bool operator==(const GmailMessageListEntry&) const = default;
};

// One page of a label's listing; no nextPageToken on the last page.
struct GmailMessageListPage {
    std::vector<GmailMessageListEntry> messages{};
    std::optional<std::string> nextPageToken{};

    bool operator==(const GmailMessageListPage&) const = default;
};

// Missing information is the empty text or 0, never absent.
struct GmailMessageMetadata {
    std::string id{};
    std::string threadId{};
    std::vector<std::string> labelIds{};
    std::int64_t internalDate = 0; // whole seconds since 1970 UTC; 0 when unknown
    std::string subject{};
    std::string fromName{}; // the address itself when the From header has no name
    std::string fromEmail{};
    std::string dateHeader{}; // the Date header as written
    std::int64_t sizeEstimate = 0;

    bool operator==(const GmailMessageMetadata&) const = default;
};

// Changes since a history cursor. A message is never both added and removed; a changed message
// that Gmail no longer serves, yet did not report deleted, is in neither.
struct GmailHistoryDelta {
    std::vector<GmailMessageMetadata> added{};    // first-seen order, each once
    std::vector<std::string> removedMessageIds{}; // deleted in Gmail; each once, no order
    std::string historyId{};                      // the next cursor

    bool operator==(const GmailHistoryDelta&) const = default;
};

struct GmailThreadSearchPage {
    std::vector<std::string> threadIds{};
    std::optional<std::string> nextPageToken{};
    std::int64_t resultSizeEstimate = 0;

    bool operator==(const GmailThreadSearchPage&) const = default;
};

// Errors of the service layer itself (the demo mailbox); the REST layer's are GmailAPIError.
class GmailServiceError : public CorvaneError, public LoggableError {
public:
    enum class Kind { missingMessage, notConfigured, historyTooOld };

    static GmailServiceError missingMessage(const std::string& messageId);
    static GmailServiceError notConfigured();
    static GmailServiceError historyTooOld();

    Kind kind() const { return kind_; }
    // The message id of missingMessage; empty otherwise.
    const std::string& messageId() const { return messageId_; }

    bool operator==(const GmailServiceError& other) const {
        return kind_ == other.kind_ && messageId_ == other.messageId_;
    }

private:
    GmailServiceError(Kind kind, std::string messageId, const std::string& description);

    Kind kind_;
    std::string messageId_;
};

// The one way the system reads a Gmail mailbox. Every operation blocks, may throw (GmailAPIError,
// GmailServiceError, the token provider's errors, CorruptDataError, CancellationError) and is safe
// to call from many threads at once. A stop request ends a request or a back-off at once with
// CancellationError. Implementations never change a mailbox.
class GmailService {
public:
    virtual ~GmailService() = default;

    // The mailbox's current history cursor; absent when the service keeps no history.
    virtual std::optional<std::string> profileHistoryId(const std::string& accountId,
                                                        std::stop_token stop = {}) = 0;
    virtual std::vector<LabelRecord> labels(const std::string& accountId, std::stop_token stop = {}) = 0;
    // Pass back the previous page's nextPageToken, unchanged, for the next page.
    virtual GmailMessageListPage messages(const std::string& accountId, const std::string& labelId,
                                          const std::optional<std::string>& pageToken,
                                          std::stop_token stop = {}) = 0;
    virtual GmailMessageMetadata metadata(const std::string& accountId, const std::string& messageId,
                                          std::stop_token stop = {}) = 0;
    // The whole RFC 2822 message as base64url text, padded or not, exactly as the source holds it.
    virtual std::string rawMessage(const std::string& accountId, const std::string& messageId,
                                   std::stop_token stop = {}) = 0;
    virtual GmailFullMessage fullMessage(const std::string& accountId, const std::string& messageId,
                                         std::stop_token stop = {}) = 0;
    // The decoded bytes of one attachment.
    virtual std::string attachment(const std::string& accountId, const std::string& messageId,
                                   const std::string& attachmentId, std::stop_token stop = {}) = 0;
    virtual std::vector<GmailMessageMetadata>
    thread(const std::string& accountId, const std::string& threadId, std::stop_token stop = {}) = 0;
    // Fails with historyTooOld (GmailAPIError or GmailServiceError) when the cursor can't be served.
    virtual GmailHistoryDelta history(const std::string& accountId, const std::string& startHistoryId,
                                      std::stop_token stop = {}) = 0;
    virtual std::int64_t labelThreadCount(const std::string& accountId, const std::string& labelId,
                                          std::stop_token stop = {}) = 0;
    virtual GmailThreadSearchPage searchThreads(const std::string& accountId, const std::string& query,
                                                const std::optional<std::string>& pageToken,
                                                std::int64_t maxResults, std::stop_token stop = {}) = 0;
};

} // namespace corvane
