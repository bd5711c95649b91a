#pragma once

#include "core/gmail/GmailAPIError.h"
#include "core/gmail/GmailQuotaPacer.h"
#include "core/gmail/GmailWireTypes.h"
#include "core/gmail/OAuthTokenProviding.h"
#include "core/platform/Clock.h"
#include "core/platform/HttpClient.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

struct GmailAPIRetryPolicy {
    std::int64_t maxAttempts; // sends per call, the first included; the resend after a 401 is extra
    double baseDelay;         // seconds
    double maxDelay;          // seconds; caps the exponential part before the jitter

    bool operator==(const GmailAPIRetryPolicy&) const = default;

    // 5 attempts, 0.5 s base, 16 s cap.
    static GmailAPIRetryPolicy standard() { return {5, 0.5, 16.0}; }
};

// Draws the back-off jitter: uniform in [0, 1).
class GmailAPIRandomSource {
public:
    virtual ~GmailAPIRandomSource() = default;
    virtual double nextUnitInterval() = 0;
};

// From the system's secure generator: the low 53 bits of 64 random bits, times 2^-53.
class SystemGmailAPIRandomSource final : public GmailAPIRandomSource {
public:
    double nextUnitInterval() override;
    static SystemGmailAPIRandomSource& shared();
};

using GmailQueryItems = std::vector<std::pair<std::string, std::string>>;

// Authorised GET requests to the Gmail REST API, decoded into wire types, with retries and back-off
// on rate limits, server and transport failures, and one forced token refresh on a 401. Holds no
// mutable state: any number of calls may run at once. Logs nothing.
class GmailAPIClient {
public:
    // Retry-After values above this are not waited out; the call fails as rate limited instead,
    // so one answer cannot hold a sync for hours.
    static constexpr double maxHonouredRetryAfter = 60.0;

    // With a pacer, every send (retries too) first waits for its share of the account's quota.
    GmailAPIClient(OAuthTokenProviding& tokenProvider, const HttpClient& session, std::string baseURL,
                   GmailAPIRetryPolicy retryPolicy, Clock& clock, GmailAPIRandomSource& randomSource,
                   GmailQuotaPacer* pacer = nullptr);

    // "https://gmail.googleapis.com/gmail/v1/"
    static const std::string& defaultBaseURL();

    // `path` is relative to the base URL without a leading slash; each "/"-separated piece is
    // percent-encoded as one segment. Query names and values are encoded to the unreserved set.
    template <typename T>
    T get(const std::string& accountId, const std::string& path, const GmailQueryItems& queryItems,
          std::stop_token stop = {}) const {
        return getSegments<T>(accountId, splitPath(path), queryItems, stop);
    }

    // As get, with the path given as segments, so an id is always exactly one segment.
    template <typename T>
    T getSegments(const std::string& accountId, const std::vector<std::string>& segments,
                  const GmailQueryItems& queryItems, std::stop_token stop = {}) const {
        std::optional<T> decoded;
        fetch(accountId, segments, queryItems, stop,
              [&decoded](const std::string& body) { decoded = decodeGmailBody<T>(body); });
        return std::move(*decoded);
    }

    GmailLabelResource label(const std::string& accountId, const std::string& labelId,
                             std::stop_token stop = {}) const;
    // pageToken is sent whenever given, even empty. Fails with labelNotFound only when Gmail's
    // answer says the label does not exist.
    GmailMessagesListResponse listMessages(const std::string& accountId, const std::string& labelId,
                                           const std::optional<std::string>& pageToken,
                                           std::int64_t maxResults, std::stop_token stop = {}) const;
    GmailMessageResource messageMetadata(const std::string& accountId, const std::string& messageId,
                                         std::stop_token stop = {}) const;
    GmailThreadResource threadMetadata(const std::string& accountId, const std::string& threadId,
                                       std::stop_token stop = {}) const;
    GmailFullMessage fullMessage(const std::string& accountId, const std::string& messageId,
                                 std::stop_token stop = {}) const;
    GmailAttachmentResource attachment(const std::string& accountId, const std::string& messageId,
                                       const std::string& attachmentId, std::stop_token stop = {}) const;
    GmailMessageResource rawMessage(const std::string& accountId, const std::string& messageId,
                                    std::stop_token stop = {}) const;

    static std::vector<std::string> splitPath(const std::string& path);

private:
    // Runs the send, classify and retry loop and hands a 2xx body to `decode`, whose
    // GmailJSONDecodingError becomes GmailAPIError::decoding.
    void fetch(const std::string& accountId, const std::vector<std::string>& segments,
               const GmailQueryItems& queryItems, std::stop_token stop,
               const std::function<void(const std::string&)>& decode) const;
    void pause(double seconds, std::stop_token stop) const;
    std::string buildURL(const std::vector<std::string>& segments, const GmailQueryItems& queryItems,
                         const std::string& pathForErrors) const;

    OAuthTokenProviding& tokenProvider_;
    const HttpClient& session_;
    std::string baseURL_;
    GmailAPIRetryPolicy retryPolicy_;
    Clock& clock_;
    GmailAPIRandomSource& randomSource_;
    GmailQuotaPacer* pacer_;
};

} // namespace corvane
