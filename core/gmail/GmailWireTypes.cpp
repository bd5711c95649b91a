/*
 * Fills the wire structs from parsed JSON objects, one key at a time. Each read picks a required
 * or an optional accessor, and the choice mirrors the member it fills: a plain member for a
 * required key, a std::optional for the rest. Nested objects and lists hand the inner type's read
 * to the accessor, so a history response descends through record and entry to the message
 * reference. The functions share no state and depend only on the object they are given.
 */
#include "core/gmail/GmailWireTypes.h"

namespace corvane {

GmailProfileResource GmailProfileResource::read(const GmailJSONObject& o) {
    // The values are matched to the members by position. Both are optional strings, so swapping
    // them would still compile and silently exchange the address and the history id.
    return {o.optionalString("emailAddress"), o.optionalString("historyId")};
}

GmailLabelColor GmailLabelColor::read(const GmailJSONObject& o) {
    // Positional as well: text color first, background second, in the order of the declaration.
    return {o.optionalString("textColor"), o.optionalString("backgroundColor")};
}

GmailLabelResource GmailLabelResource::read(const GmailJSONObject& o) {
    GmailLabelResource label;
    label.id = o.requiredString("id");
    label.name = o.requiredString("name");
    label.type = o.optionalString("type");
    label.color = o.optionalObject<GmailLabelColor>("color", GmailLabelColor::read);
    label.threadsTotal = o.optionalInteger("threadsTotal");
    return label;
}

GmailLabelsListResponse GmailLabelsListResponse::read(const GmailJSONObject& o) {
    // The list stays optional, which keeps a missing key apart from an empty array;
    // RealGmailService::labels turns both into no records.
    return {o.optionalObjectList<GmailLabelResource>("labels", GmailLabelResource::read)};
}

GmailMessageListItem GmailMessageListItem::read(const GmailJSONObject& o) {
    GmailMessageListItem item;
    item.id = o.requiredString("id");
    item.threadId = o.requiredString("threadId");
    return item;
}

GmailMessagesListResponse GmailMessagesListResponse::read(const GmailJSONObject& o) {
    GmailMessagesListResponse response;
    response.messages = o.optionalObjectList<GmailMessageListItem>("messages", GmailMessageListItem::read);
    response.nextPageToken = o.optionalString("nextPageToken");
    // Decoded for completeness of the page; RealGmailService::messages passes on only the entries
    // and the token.
    response.resultSizeEstimate = o.optionalInteger("resultSizeEstimate");
    return response;
}

GmailThreadListItem GmailThreadListItem::read(const GmailJSONObject& o) {
    return {o.requiredString("id")};
}

GmailThreadsListResponse GmailThreadsListResponse::read(const GmailJSONObject& o) {
    GmailThreadsListResponse response;
    response.threads = o.optionalObjectList<GmailThreadListItem>("threads", GmailThreadListItem::read);
    response.nextPageToken = o.optionalString("nextPageToken");
    response.resultSizeEstimate = o.optionalInteger("resultSizeEstimate");
    return response;
}

GmailMessageHeader GmailMessageHeader::read(const GmailJSONObject& o) {
    GmailMessageHeader header;
    // Name and value are stored as received. Matching without regard to case is left to
    // headerValue.
    header.name = o.requiredString("name");
    header.value = o.requiredString("value");
    return header;
}

GmailMessagePayload GmailMessagePayload::read(const GmailJSONObject& o) {
    return {o.optionalObjectList<GmailMessageHeader>("headers", GmailMessageHeader::read)};
}

// One struct serves the different message formats, so whatever depends on the format is optional:
// makeMessageMetadata works from payload, while raw carries the whole encoded message.
GmailMessageResource GmailMessageResource::read(const GmailJSONObject& o) {
    GmailMessageResource message;
    message.id = o.requiredString("id");
    message.threadId = o.requiredString("threadId");
    message.labelIds = o.optionalStringList("labelIds");
    message.snippet = o.optionalString("snippet");
    message.historyId = o.optionalString("historyId");
    // Kept as text here; internalDateSeconds later parses it and reduces milliseconds to seconds.
    message.internalDate = o.optionalString("internalDate");
    message.payload = o.optionalObject<GmailMessagePayload>("payload", GmailMessagePayload::read);
    message.sizeEstimate = o.optionalInteger("sizeEstimate");
    message.raw = o.optionalString("raw");
    return message;
}

GmailThreadResource GmailThreadResource::read(const GmailJSONObject& o) {
    GmailThreadResource thread;
    thread.id = o.requiredString("id");
    // The same reader as for a single message, which lets makeMessageMetadata handle messages from
    // either source.
    thread.messages = o.optionalObjectList<GmailMessageResource>("messages", GmailMessageResource::read);
    return thread;
}

GmailAttachmentResource GmailAttachmentResource::read(const GmailJSONObject& o) {
    // The data is still base64url text at this point; RealGmailService::attachment decodes it.
    return {o.optionalString("data"), o.optionalInteger("size")};
}

GmailHistoryMessageRef GmailHistoryMessageRef::read(const GmailJSONObject& o) {
    GmailHistoryMessageRef ref;
    ref.id = o.requiredString("id");
    // Optional here, unlike in the message list. history() replaces a missing thread id with an
    // empty string, and the lookup through the conversation is then skipped.
    ref.threadId = o.optionalString("threadId");
    return ref;
}

GmailHistoryEntry GmailHistoryEntry::read(const GmailJSONObject& o) {
    GmailHistoryEntry entry;
    entry.message = o.requiredObject<GmailHistoryMessageRef>("message", GmailHistoryMessageRef::read);
    entry.labelIds = o.optionalStringList("labelIds");
    return entry;
}

GmailHistoryRecord GmailHistoryRecord::read(const GmailJSONObject& o) {
    GmailHistoryRecord record;
    record.id = o.optionalString("id");
    // All four lists use one entry reader, so the key and the member it is stored in are the only
    // things that tell an addition from a deletion. A mismatched pair would compile.
    record.messagesAdded = o.optionalObjectList<GmailHistoryEntry>("messagesAdded", GmailHistoryEntry::read);
    record.messagesDeleted =
        o.optionalObjectList<GmailHistoryEntry>("messagesDeleted", GmailHistoryEntry::read);
    record.labelsAdded = o.optionalObjectList<GmailHistoryEntry>("labelsAdded", GmailHistoryEntry::read);
    record.labelsRemoved = o.optionalObjectList<GmailHistoryEntry>("labelsRemoved", GmailHistoryEntry::read);
    return record;
}

GmailHistoryListResponse GmailHistoryListResponse::read(const GmailJSONObject& o) {
    GmailHistoryListResponse response;
    response.history = o.optionalObjectList<GmailHistoryRecord>("history", GmailHistoryRecord::read);
    response.nextPageToken = o.optionalString("nextPageToken");
    // This id belongs to the response as a whole and is what history() takes as its new cursor;
    // the ids of the single records are not used for that.
    response.historyId = o.optionalString("historyId");
    return response;
}

GmailAPIErrorDetail GmailAPIErrorDetail::read(const GmailJSONObject& o) {
    // None of the three error types has a required key, so an error body that carries only some of
    // the fields can still be represented.
    return {o.optionalString("reason")};
}

GmailAPIErrorBody GmailAPIErrorBody::read(const GmailJSONObject& o) {
    GmailAPIErrorBody body;
    body.code = o.optionalInteger("code");
    body.message = o.optionalString("message");
    body.status = o.optionalString("status");
    body.errors = o.optionalObjectList<GmailAPIErrorDetail>("errors", GmailAPIErrorDetail::read);
    return body;
}

GmailAPIErrorEnvelope GmailAPIErrorEnvelope::read(const GmailJSONObject& o) {
    return {o.optionalObject<GmailAPIErrorBody>("error", GmailAPIErrorBody::read)};
}

} // namespace corvane
