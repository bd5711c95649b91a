/*
 * Builds mails in memory in the shape the Gmail API delivers them: text parts carry base64url
 * data, attachments carry only a size and an id. A test makes the parts first, hands them to the
 * message builder, and passes a separate record where the renderer needs one.
 */
#pragma once

// Builders for the Gmail messages that the renderer tests feed in.

#include "core/gmail/GmailFullMessage.h"
#include "core/model/Records.h"
#include "core/platform/Base64.h"

#include <string>
#include <utility>
#include <vector>

namespace corvane::testing_messages {

inline GmailMessagePart textPart(std::string mimeType, std::string_view text) {
    GmailMessagePart part;
    part.mimeType = std::move(mimeType);
    // Reads the type back from the part, since the parameter has been moved from.
    part.headers = std::vector<GmailMessagePartHeader>{{"Content-Type", *part.mimeType + "; charset=utf-8"}};
    // The size counts the bytes of the raw text, not of its encoded form.
    part.body = GmailMessagePartBody{base64::encodeURLSafe(text), static_cast<std::int64_t>(text.size()), {}};
    return part;
}

inline GmailMessagePart attachmentPart(std::string filename, std::string mimeType, std::int64_t size,
                                       std::vector<GmailMessagePartHeader> headers = {}) {
    GmailMessagePart part;
    part.filename = std::move(filename);
    part.mimeType = std::move(mimeType);
    part.headers = std::move(headers);
    part.body = GmailMessagePartBody{{}, size, "attachment-id"};
    return part;
}

// A multipart/mixed message with the given top-level headers and parts.
inline GmailFullMessage message(std::vector<GmailMessagePartHeader> headers,
                                std::vector<GmailMessagePart> parts) {
    GmailFullMessage message;
    message.id = "m1";
    message.threadId = "t1";
    GmailMessagePart payload;
    payload.mimeType = "multipart/mixed";
    payload.headers = std::move(headers);
    payload.parts = std::move(parts);
    message.payload = std::move(payload);
    return message;
}

// These ids differ from the message builder's "m1" and "t1", so expected output shows which source
// was used.
inline MessageRecord record() {
    MessageRecord record;
    record.accountId = "ann@example.com";
    record.messageId = "18c0ffee";
    record.threadId = "18c0ff00";
    record.internalDate = 1709647200; // 2024-03-05 14:00:00 UTC
    return record;
}

} // namespace corvane::testing_messages
