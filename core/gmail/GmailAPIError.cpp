#include "core/gmail/GmailAPIError.h"

namespace corvane {

GmailAPIError::GmailAPIError(Kind kind, std::string payload, std::int64_t status,
                             const std::string& description)
    : CorvaneError(description), kind_(kind), payload_(std::move(payload)), status_(status) {}

GmailAPIError GmailAPIError::network(const std::string& detail) {
    return {Kind::network, detail, 0, "Could not reach Gmail: " + detail};
}

GmailAPIError GmailAPIError::labelNotFound(const std::string& labelId) {
    return {Kind::labelNotFound, labelId, 0, "Gmail label " + labelId + " no longer exists."};
}

GmailAPIError GmailAPIError::messageNotFound(const std::string& id) {
    return {Kind::messageNotFound, id, 0, "Gmail message " + id + " no longer exists."};
}

GmailAPIError GmailAPIError::decoding(const std::string& detail) {
    return {Kind::decoding, detail, 0, "Gmail returned an unreadable response: " + detail};
}

GmailAPIError GmailAPIError::server(std::int64_t status, const std::string& message) {
    return {Kind::server, message, status,
            "Gmail API request failed (HTTP " + std::to_string(status) + "): " + message};
}

GmailAPIError GmailAPIError::notAuthenticated() {
    return {Kind::notAuthenticated, {}, 0, "Gmail sign-in expired. Reconnect the account."};
}

GmailAPIError GmailAPIError::rateLimited() {
    return {Kind::rateLimited, {}, 0, "Gmail is temporarily rate limiting requests. Try again later."};
}

GmailAPIError GmailAPIError::historyTooOld() {
    return {Kind::historyTooOld, {}, 0, "Gmail sync history expired; a full refresh is required."};
}

std::string toString(GmailAPIError::Kind kind) {
    switch (kind) {
    case GmailAPIError::Kind::network:
        return "network";
    case GmailAPIError::Kind::labelNotFound:
        return "labelNotFound";
    case GmailAPIError::Kind::messageNotFound:
        return "messageNotFound";
    case GmailAPIError::Kind::decoding:
        return "decoding";
    case GmailAPIError::Kind::server:
        return "server";
    case GmailAPIError::Kind::notAuthenticated:
        return "notAuthenticated";
    case GmailAPIError::Kind::rateLimited:
        return "rateLimited";
    case GmailAPIError::Kind::historyTooOld:
        return "historyTooOld";
    }
    return "network";
}

} // namespace corvane
