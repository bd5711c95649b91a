/*
 * Builds a Gmail API message in memory and, separately, the matching stored record; the two belong
 * together through their equal message and thread ids.
 */
#pragma once

// One mail with a single text part, as Gmail delivers it, and its stored record: what the render
// benchmarks feed the renderers.
#include "core/platform/Base64.h"
#include "core/render/MessageMarkdownRenderer.h"

#include <string>
#include <vector>

namespace corvane::bench {

inline GmailFullMessage mailWithBody(const std::string& mimeType, const std::string& body,
                                     const std::string& subject) {
    GmailMessagePart text;
    text.mimeType = mimeType;
    text.headers = std::vector<GmailMessagePartHeader>{{"Content-Type", mimeType + "; charset=utf-8"}};
    // The data is base64url text, while the size counts the bytes before encoding: "abc" is stored
    // as "YWJj" with size 3.
    text.body = GmailMessagePartBody{base64::encodeURLSafe(body), static_cast<std::int64_t>(body.size()), {}};
    GmailMessagePart payload;
    payload.mimeType = "multipart/alternative";
    payload.headers = std::vector<GmailMessagePartHeader>{
        {"From", "Ann Lee <ann@example.com>"}, {"To", "bob@example.com"}, {"Subject", subject}};
    // The only alternative, so a renderer has no other part to choose whatever `mimeType` is.
    payload.parts = std::vector<GmailMessagePart>{text};
    GmailFullMessage message;
    message.id = "18c0ffee";
    message.threadId = "18c0ff00";
    message.payload = payload;
    return message;
}

inline MessageRecord renderedRecord() {
    MessageRecord record;
    // Must stay equal to the ids set in `mailWithBody`.
    record.messageId = "18c0ffee";
    record.threadId = "18c0ff00";
    record.internalDate = 1709647200;
    return record;
}

} // namespace corvane::bench
