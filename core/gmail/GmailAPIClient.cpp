#include "core/gmail/GmailAPIClient.h"

#include "core/base/CancellationError.h"
#include "core/platform/AsciiText.h"
#include "core/platform/SecureRandom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

const std::string unknownErrorMessage = "Unknown Gmail API error";

std::optional<GmailAPIErrorEnvelope> decodeEnvelope(const std::string& body) {
    try {
        return decodeGmailBody<GmailAPIErrorEnvelope>(body);
    } catch (const GmailJSONDecodingError&) {
        return std::nullopt;
    }
}

std::string failureMessage(const std::optional<GmailAPIErrorEnvelope>& envelope) {
    if (envelope && envelope->error && envelope->error->message) {
        return *envelope->error->message;
    }
    return unknownErrorMessage;
}

std::vector<std::string> reasons(const GmailAPIErrorBody& error) {
    std::vector<std::string> found;
    if (error.errors) {
        for (const auto& detail : *error.errors) {
            if (detail.reason)
                found.push_back(*detail.reason);
        }
    }
    return found;
}

bool isInsufficientPermissions(const std::optional<GmailAPIErrorEnvelope>& envelope) {
    if (!envelope || !envelope->error || !envelope->error->errors)
        return false;
    auto found = reasons(*envelope->error);
    return std::any_of(found.begin(), found.end(), [](const std::string& reason) {
        return ascii::lowercased(reason) == "insufficientpermissions";
    });
}

bool isRateLimit(const std::optional<GmailAPIErrorEnvelope>& envelope) {
    if (!envelope || !envelope->error)
        return false;
    for (const auto& reason : reasons(*envelope->error)) {
        std::string lower = ascii::lowercased(reason);
        if (lower == "ratelimitexceeded" || lower == "userratelimitexceeded" ||
            lower == "dailylimitexceeded" || lower == "quotaexceeded") {
            return true;
        }
    }
    return envelope->error->status == "RESOURCE_EXHAUSTED";
}

// Seconds as a plain C-locale number; empty text, leading white space, trailing text or an
// HTTP-date count as absent.
std::optional<double> retryAfterSeconds(const HttpResponse& response) {
    auto value = response.headers.value("Retry-After");
    if (!value || value->empty())
        return std::nullopt;
    const char* begin = value->data();
    const char* end = begin + value->size();
    if (*begin == '+')
        ++begin; // strtod accepts a leading plus; keep that reading
    if (begin == end || std::strchr(" \t\r\n\v\f", *begin) != nullptr)
        return std::nullopt;
    double seconds = 0;
    auto [stopped, error] = std::from_chars(begin, end, seconds);
    if (error != std::errc() || stopped != end)
        return std::nullopt;
    return seconds;
}

enum class Retryable { transport, rateLimit, server };

} // namespace

double SystemGmailAPIRandomSource::nextUnitInterval() {
    std::string bytes = secureRandom::bytes(8);
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes.data(), sizeof(bits));
    return static_cast<double>(bits & ((std::uint64_t{1} << 53) - 1)) * 0x1p-53;
}

SystemGmailAPIRandomSource& SystemGmailAPIRandomSource::shared() {
    static SystemGmailAPIRandomSource source;
    return source;
}

GmailAPIClient::GmailAPIClient(OAuthTokenProviding& tokenProvider, const HttpClient& session,
                               std::string baseURL, GmailAPIRetryPolicy retryPolicy, Clock& clock,
                               GmailAPIRandomSource& randomSource, GmailQuotaPacer* pacer)
    : tokenProvider_(tokenProvider), session_(session), baseURL_(std::move(baseURL)),
      retryPolicy_(retryPolicy), clock_(clock), randomSource_(randomSource), pacer_(pacer) {}

const std::string& GmailAPIClient::defaultBaseURL() {
    static const std::string url = "https://gmail.googleapis.com/gmail/v1/";
    return url;
}

std::vector<std::string> GmailAPIClient::splitPath(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        segments.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return segments;
}

std::string GmailAPIClient::buildURL(const std::vector<std::string>& segments,
                                     const GmailQueryItems& queryItems,
                                     const std::string& pathForErrors) const {
    bool hasScheme = baseURL_.starts_with("https://") || baseURL_.starts_with("http://");
    std::size_t hostStart = baseURL_.find("://") + 3;
    if (!hasScheme || hostStart >= baseURL_.size() || baseURL_[hostStart] == '/' ||
        baseURL_.find_first_of(" ?#\r\n\t") != std::string::npos) {
        throw GmailAPIError::network("Invalid URL for path " + pathForErrors);
    }
    std::string url = baseURL_;
    if (!url.ends_with('/'))
        url.push_back('/');
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            url.push_back('/');
        url += percentEncode(segments[i]);
    }
    if (!queryItems.empty()) {
        url.push_back('?');
        url += formURLEncode(queryItems);
    }
    return url;
}

void GmailAPIClient::pause(double seconds, std::stop_token stop) const {
    // Negative or not-a-number pauses are no pause; absurdly long ones are clamped to a day.
    double clamped = std::isnan(seconds) || seconds < 0 ? 0.0 : std::min(seconds, 86'400.0);
    auto duration = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(clamped));
    if (!clock_.sleepFor(duration, stop)) {
        throw CancellationError();
    }
}

void GmailAPIClient::fetch(const std::string& accountId, const std::vector<std::string>& segments,
                           const GmailQueryItems& queryItems, std::stop_token stop,
                           const std::function<void(const std::string&)>& decode) const {
    std::string path;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            path.push_back('/');
        path += segments[i];
    }
    const std::string url = buildURL(segments, queryItems, path);

    std::int64_t attempt = 0;
    bool refreshForced = false;
    bool forceRefresh = false;

    // Backs off before the next send, or returns false when no retry is left.
    auto backOff = [&](Retryable kind, const HttpResponse* response) {
        if (attempt >= retryPolicy_.maxAttempts - 1)
            return false;
        double capped = std::min(retryPolicy_.baseDelay * std::pow(2.0, static_cast<double>(attempt)),
                                 retryPolicy_.maxDelay);
        double jittered = randomSource_.nextUnitInterval() * capped;
        double seconds = jittered > 0 ? jittered : 0.0;
        if (kind == Retryable::rateLimit) {
            double retryAfter = response ? retryAfterSeconds(*response).value_or(0.0) : 0.0;
            if (jittered <= retryAfter) {
                if (retryAfter > maxHonouredRetryAfter)
                    throw GmailAPIError::rateLimited();
                seconds = retryAfter;
            } else {
                seconds = jittered;
            }
        }
        pause(seconds, stop);
        ++attempt;
        return true;
    };

    while (true) {
        std::string token = tokenProvider_.accessToken(accountId, forceRefresh);
        forceRefresh = false;
        if (pacer_)
            pacer_->acquire(accountId, GmailQuotaPacer::unitsFor(segments), stop);

        HttpRequest request{HttpMethod::get, url, {{"Authorization", "Bearer " + token}}, {}};
        HttpResponse response;
        try {
            response = session_.send(request, stop);
        } catch (const HttpTransportError& failure) {
            // A transfer cut by the stop is the caller's cancellation, on the last attempt too.
            throwIfCancelled(stop);
            if (backOff(Retryable::transport, nullptr))
                continue;
            throw GmailAPIError::network(failure.what());
        }

        const long status = response.status;
        if (status >= 200 && status <= 299) {
            try {
                decode(response.body);
            } catch (const GmailJSONDecodingError& failure) {
                throw GmailAPIError::decoding(failure.description());
            }
            return;
        }
        if (status == 401) {
            if (refreshForced)
                throw GmailAPIError::notAuthenticated();
            refreshForced = true;
            forceRefresh = true;
            continue;
        }
        if (status == 403) {
            if (isInsufficientPermissions(decodeEnvelope(response.body)))
                throw GmailAPIError::notAuthenticated();
            if (isRateLimit(decodeEnvelope(response.body))) {
                if (backOff(Retryable::rateLimit, &response))
                    continue;
                throw GmailAPIError::rateLimited();
            }
            throw GmailAPIError::server(status, failureMessage(decodeEnvelope(response.body)));
        }
        if (status == 429) {
            if (backOff(Retryable::rateLimit, &response))
                continue;
            throw GmailAPIError::rateLimited();
        }
        if (status >= 500 && status <= 599) {
            std::string message = failureMessage(decodeEnvelope(response.body));
            if (backOff(Retryable::server, &response))
                continue;
            throw GmailAPIError::server(status, message);
        }
        throw GmailAPIError::server(status, failureMessage(decodeEnvelope(response.body)));
    }
}

namespace {

bool isNotFound(const GmailAPIError& error) {
    return error.kind() == GmailAPIError::Kind::server && error.status() == 404;
}

// Gmail lists a label it does not have with a 400 whose message says so ("Invalid label: …");
// its other 400s, a refused page token for one, are faults of the request.
bool isMissingLabel(const GmailAPIError& error) {
    return isNotFound(error) || (error.kind() == GmailAPIError::Kind::server && error.status() == 400 &&
                                 error.payload().starts_with("Invalid label"));
}

template <typename Call>
auto remapping(bool (*matches)(const GmailAPIError&), GmailAPIError replacement, Call call) {
    try {
        return call();
    } catch (const GmailAPIError& error) {
        if (matches(error)) {
            throw replacement;
        }
        throw;
    }
}

const GmailQueryItems& metadataQuery() {
    static const GmailQueryItems items{{"format", "metadata"},
                                       {"metadataHeaders", "Subject"},
                                       {"metadataHeaders", "From"},
                                       {"metadataHeaders", "To"},
                                       {"metadataHeaders", "Date"}};
    return items;
}

} // namespace

GmailLabelResource GmailAPIClient::label(const std::string& accountId, const std::string& labelId,
                                         std::stop_token stop) const {
    return remapping(isNotFound, GmailAPIError::labelNotFound(labelId), [&] {
        return getSegments<GmailLabelResource>(accountId, {"users", "me", "labels", labelId}, {}, stop);
    });
}

GmailMessagesListResponse GmailAPIClient::listMessages(const std::string& accountId,
                                                       const std::string& labelId,
                                                       const std::optional<std::string>& pageToken,
                                                       std::int64_t maxResults, std::stop_token stop) const {
    GmailQueryItems query{{"labelIds", labelId}, {"maxResults", std::to_string(maxResults)}};
    if (pageToken)
        query.emplace_back("pageToken", *pageToken);
    return remapping(isMissingLabel, GmailAPIError::labelNotFound(labelId), [&] {
        return getSegments<GmailMessagesListResponse>(accountId, {"users", "me", "messages"}, query, stop);
    });
}

GmailMessageResource GmailAPIClient::messageMetadata(const std::string& accountId,
                                                     const std::string& messageId,
                                                     std::stop_token stop) const {
    return remapping(isNotFound, GmailAPIError::messageNotFound(messageId), [&] {
        return getSegments<GmailMessageResource>(accountId, {"users", "me", "messages", messageId},
                                                 metadataQuery(), stop);
    });
}

GmailThreadResource GmailAPIClient::threadMetadata(const std::string& accountId, const std::string& threadId,
                                                   std::stop_token stop) const {
    return remapping(isNotFound, GmailAPIError::messageNotFound(threadId), [&] {
        return getSegments<GmailThreadResource>(accountId, {"users", "me", "threads", threadId},
                                                metadataQuery(), stop);
    });
}

GmailFullMessage GmailAPIClient::fullMessage(const std::string& accountId, const std::string& messageId,
                                             std::stop_token stop) const {
    return remapping(isNotFound, GmailAPIError::messageNotFound(messageId), [&] {
        return getSegments<GmailFullMessage>(accountId, {"users", "me", "messages", messageId},
                                             {{"format", "full"}}, stop);
    });
}

GmailAttachmentResource GmailAPIClient::attachment(const std::string& accountId, const std::string& messageId,
                                                   const std::string& attachmentId,
                                                   std::stop_token stop) const {
    return remapping(isNotFound, GmailAPIError::messageNotFound(messageId), [&] {
        return getSegments<GmailAttachmentResource>(
            accountId, {"users", "me", "messages", messageId, "attachments", attachmentId}, {}, stop);
    });
}

GmailMessageResource GmailAPIClient::rawMessage(const std::string& accountId, const std::string& messageId,
                                                std::stop_token stop) const {
    return remapping(isNotFound, GmailAPIError::messageNotFound(messageId), [&] {
        return getSegments<GmailMessageResource>(accountId, {"users", "me", "messages", messageId},
                                                 {{"format", "raw"}}, stop);
    });
}

} // namespace corvane
