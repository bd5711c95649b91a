/*
 * Declares the structs that Gmail response bodies decode into, and the template that takes a body
 * to such a struct. decodeGmailBody parses the text, wraps the root in a GmailJSONObject and lets
 * GmailWireReader choose the read function for the requested type. The structs own their strings
 * and lists, so they do not refer back to the body or the parsed JSON. They hold values close to
 * the wire form; defaults, date conversion and base64 decoding happen later in RealGmailService.
 */
#pragma once

#include "core/gmail/GmailFullMessage.h"
#include "core/gmail/GmailJSONDecoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The JSON bodies of the Gmail REST API as Corvane reads them: only the declared keys, each
// decoded by the rules of GmailJSONObject. Decode-only; every `read` throws GmailJSONDecodingError.
namespace corvane {

struct GmailProfileResource {
    std::optional<std::string> emailAddress;
    // A starting cursor for history(), handed out by RealGmailService::profileHistoryId.
    std::optional<std::string> historyId;
    static GmailProfileResource read(const GmailJSONObject& object);
};

struct GmailLabelColor {
    std::optional<std::string> textColor;
    std::optional<std::string> backgroundColor;
    static GmailLabelColor read(const GmailJSONObject& object);
};

struct GmailLabelResource {
    std::string id;
    std::string name;
    // RealGmailService::labels substitutes "user" when this is absent.
    std::optional<std::string> type;
    // Absent at two levels: there may be no color object, or one without a background. Both give a
    // label record without a color.
    std::optional<GmailLabelColor> color;
    // Read by labelThreadCount, which reports 0 when it is absent.
    std::optional<std::int64_t> threadsTotal;
    static GmailLabelResource read(const GmailJSONObject& object);
};

struct GmailLabelsListResponse {
    std::optional<std::vector<GmailLabelResource>> labels;
    static GmailLabelsListResponse read(const GmailJSONObject& object);
};

struct GmailMessageListItem {
    std::string id;
    std::string threadId;
    static GmailMessageListItem read(const GmailJSONObject& object);
};

struct GmailMessagesListResponse {
    std::optional<std::vector<GmailMessageListItem>> messages;
    // Passed back by the caller to ask for the next page; an unset token marks the last page.
    std::optional<std::string> nextPageToken;
    std::optional<std::int64_t> resultSizeEstimate;
    static GmailMessagesListResponse read(const GmailJSONObject& object);
};

struct GmailThreadListItem {
    // A search hit carries just the id here, so the messages of a conversation have to be fetched
    // separately.
    std::string id;
    static GmailThreadListItem read(const GmailJSONObject& object);
};

struct GmailThreadsListResponse {
    std::optional<std::vector<GmailThreadListItem>> threads;
    std::optional<std::string> nextPageToken;
    std::optional<std::int64_t> resultSizeEstimate;
    static GmailThreadsListResponse read(const GmailJSONObject& object);
};

struct GmailMessageHeader {
    std::string name;
    std::string value;
    static GmailMessageHeader read(const GmailJSONObject& object);
};

struct GmailMessagePayload {
    // A vector rather than a map, so order and repeated names survive; headerValue returns the
    // first match.
    std::optional<std::vector<GmailMessageHeader>> headers;
    static GmailMessagePayload read(const GmailJSONObject& object);
};

struct GmailMessageResource {
    std::string id;
    std::string threadId;
    // An absent list becomes an empty one in makeMessageMetadata.
    std::optional<std::vector<std::string>> labelIds;
    std::optional<std::string> snippet;
    std::optional<std::string> historyId;
    // Milliseconds since the epoch as decimal text, for instance "1700000000123", which
    // internalDateSeconds turns into 1700000000.
    std::optional<std::string> internalDate;
    std::optional<GmailMessagePayload> payload;
    std::optional<std::int64_t> sizeEstimate;
    // Checked by RealGmailService::rawMessage, which throws when it is unset.
    std::optional<std::string> raw;
    static GmailMessageResource read(const GmailJSONObject& object);
};

struct GmailThreadResource {
    std::string id;
    std::optional<std::vector<GmailMessageResource>> messages;
    static GmailThreadResource read(const GmailJSONObject& object);
};

struct GmailAttachmentResource {
    std::optional<std::string> data;
    std::optional<std::int64_t> size;
    static GmailAttachmentResource read(const GmailJSONObject& object);
};

struct GmailHistoryMessageRef {
    std::string id;
    // May be missing, so code that needs the conversation must be ready for a reference without
    // one.
    std::optional<std::string> threadId;
    static GmailHistoryMessageRef read(const GmailJSONObject& object);
};

// The four history entry kinds share one shape; labelIds is absent for the message entries.
struct GmailHistoryEntry {
    GmailHistoryMessageRef message;
    std::optional<std::vector<std::string>> labelIds;
    static GmailHistoryEntry read(const GmailJSONObject& object);
};
using GmailHistoryMessageAdded = GmailHistoryEntry;
using GmailHistoryMessageDeleted = GmailHistoryEntry;
using GmailHistoryLabelsAdded = GmailHistoryEntry;
using GmailHistoryLabelsRemoved = GmailHistoryEntry;

// history() merges messagesAdded, labelsAdded and labelsRemoved into one list of changed messages
// and keeps messagesDeleted apart, because a deleted message has no metadata left to fetch.
struct GmailHistoryRecord {
    std::optional<std::string> id;
    std::optional<std::vector<GmailHistoryMessageAdded>> messagesAdded;
    std::optional<std::vector<GmailHistoryMessageDeleted>> messagesDeleted;
    std::optional<std::vector<GmailHistoryLabelsAdded>> labelsAdded;
    std::optional<std::vector<GmailHistoryLabelsRemoved>> labelsRemoved;
    static GmailHistoryRecord read(const GmailJSONObject& object);
};

struct GmailHistoryListResponse {
    std::optional<std::vector<GmailHistoryRecord>> history;
    std::optional<std::string> nextPageToken;
    // Unset leaves the cursor of history() as it was after the previous page.
    std::optional<std::string> historyId;
    static GmailHistoryListResponse read(const GmailJSONObject& object);
};

struct GmailAPIErrorDetail {
    std::optional<std::string> reason;
    static GmailAPIErrorDetail read(const GmailJSONObject& object);
};

struct GmailAPIErrorBody {
    std::optional<std::int64_t> code;
    std::optional<std::string> message;
    std::optional<std::string> status;
    std::optional<std::vector<GmailAPIErrorDetail>> errors;
    static GmailAPIErrorBody read(const GmailJSONObject& object);
};

struct GmailAPIErrorEnvelope {
    // Optional, so a body without an error object can be told from one that has it.
    std::optional<GmailAPIErrorBody> error;
    static GmailAPIErrorEnvelope read(const GmailJSONObject& object);
};

// The full-format message has its own model; this reads it by the same rules.
GmailFullMessage readGmailFullMessage(const GmailJSONObject& object);

// Picks the reader of a wire type.
template <typename T> struct GmailWireReader {
    // The general case expects the type to have a static read taking a GmailJSONObject; a type
    // without one needs its own specialization.
    static T read(const GmailJSONObject& object) { return T::read(object); }
};
template <> struct GmailWireReader<GmailFullMessage> {
    // GmailFullMessage comes from another header and is read by a free function, so this forwards
    // there. The specialization has to be declared before decodeGmailBody is first used with that
    // type.
    static GmailFullMessage read(const GmailJSONObject& object) { return readGmailFullMessage(object); }
};

// Parses and decodes a whole body; throws GmailJSONDecodingError.
template <typename T> T decodeGmailBody(std::string_view body) {
    // A named local, so the parsed tree stays alive until the reader has returned.
    nlohmann::json json = parseGmailJSON(body);
    return GmailWireReader<T>::read(GmailJSONObject(json, {}));
}

} // namespace corvane
