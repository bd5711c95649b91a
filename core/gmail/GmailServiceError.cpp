/*
 * Builds the errors of the Gmail service: each named factory pairs a Kind with its text, and the
 * constructor passes the text to CorvaneError while keeping kind and message id for callers.
 */
#include "core/gmail/GmailService.h"

namespace corvane {

GmailServiceError::GmailServiceError(Kind kind, std::string messageId, const std::string& description)
    : CorvaneError(description), kind_(kind), messageId_(std::move(messageId)) {}

GmailServiceError GmailServiceError::missingMessage(const std::string& messageId) {
    return {Kind::missingMessage, messageId,
            "Message " + messageId + " does not exist in the Gmail service."};
}

GmailServiceError GmailServiceError::notConfigured() {
    // No single message is involved, so the message id is empty.
    return {Kind::notConfigured, {}, "Gmail service is not configured."};
}

GmailServiceError GmailServiceError::historyTooOld() {
    return {Kind::historyTooOld, {}, "The Gmail history cursor is too old and requires a full resync."};
}

} // namespace corvane
