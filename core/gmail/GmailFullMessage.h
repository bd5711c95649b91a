#pragma once

#include "core/gmail/AttachmentFilter.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct GmailMessagePartHeader {
    std::string name{}; // in the case the message used
    std::string value{};

    bool operator==(const GmailMessagePartHeader&) const = default;
};

struct GmailMessagePartBody {
    std::optional<std::string> data{}; // base64url content, when Gmail includes it
    std::optional<std::int64_t> size{};
    std::optional<std::string> attachmentId{}; // fetch the content with GmailService::attachment

    bool operator==(const GmailMessagePartBody&) const = default;
};

// One MIME part; the message's payload is the root part.
struct GmailMessagePart {
    std::optional<std::string> partId{};
    std::optional<std::string> mimeType{}; // as Gmail reports it, in any case
    std::optional<std::string> filename{}; // empty or absent for body parts
    std::optional<std::vector<GmailMessagePartHeader>> headers{};
    std::optional<GmailMessagePartBody> body{};
    std::optional<std::vector<GmailMessagePart>> parts{};

    // Depth first, each part before its children; a throwing visitor ends the walk at once.
    void walk(const std::function<void(const GmailMessagePart&)>& visitor) const;

    bool isAttachment() const;
    // An image/* part the message shows inline (inline disposition or a Content-ID).
    bool isInlineImage() const;
    // The body text, decoded from the charset its Content-Type declares (UTF-8 when it declares
    // none or an unknown one), with undecodable bytes as U+FFFD. Absent without body data; throws
    // CorruptDataError when the data is not base64url.
    std::optional<std::string> decodedText() const;

    bool operator==(const GmailMessagePart&) const = default;
};

// A message in Gmail's "full" format.
struct GmailFullMessage {
    std::string id{};
    std::string threadId{};
    std::optional<std::vector<std::string>> labelIds{};
    std::optional<std::string> snippet{};
    std::optional<std::string> historyId{};
    std::optional<std::string> internalDate{}; // decimal milliseconds since 1970, as Gmail sends it
    std::optional<GmailMessagePart> payload{};
    std::optional<std::int64_t> sizeEstimate{};

    // A header of the payload itself (never of nested parts), name compared ignoring case.
    std::optional<std::string> header(const std::string& name) const;
    // The first part without a file name whose type equals mimeType ignoring case.
    std::optional<GmailMessagePart> firstPart(const std::string& mimeType) const;
    // Every part with a file name, in walk order.
    std::vector<GmailMessagePart> attachmentParts() const;
    std::vector<GmailMessagePart> attachmentParts(const AttachmentFilter& filter) const;

    bool operator==(const GmailFullMessage&) const = default;
};

// Decoding follows the Gmail record rules and throws GmailJSONDecodingError; encoding leaves
// absent fields out, so a decoded message encodes back to an equivalent object.
void to_json(nlohmann::json& json, const GmailMessagePartHeader& header);
void to_json(nlohmann::json& json, const GmailMessagePartBody& body);
void to_json(nlohmann::json& json, const GmailMessagePart& part);
void to_json(nlohmann::json& json, const GmailFullMessage& message);
void from_json(const nlohmann::json& json, GmailFullMessage& message);

} // namespace corvane
