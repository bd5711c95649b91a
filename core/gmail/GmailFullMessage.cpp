#include "core/gmail/GmailFullMessage.h"

#include "core/gmail/Base64URLDecoder.h"
#include "core/gmail/GmailJSONDecoding.h"
#include "core/gmail/GmailWireTypes.h"
#include "core/gmail/MessageCharset.h"
#include "core/platform/AsciiText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane {

namespace {

const GmailMessagePartHeader* firstHeader(const GmailMessagePart& part, std::string_view name) {
    if (!part.headers)
        return nullptr;
    for (const auto& header : *part.headers) {
        if (ascii::equalsIgnoringCase(header.name, name))
            return &header;
    }
    return nullptr;
}

GmailMessagePartHeader readHeader(const GmailJSONObject& object) {
    return {object.requiredString("name"), object.requiredString("value")};
}

GmailMessagePartBody readBody(const GmailJSONObject& object) {
    return {object.optionalString("data"), object.optionalInteger("size"),
            object.optionalString("attachmentId")};
}

// Real MIME trees are a few levels deep; a corrupt answer nested without end must fail as data,
// not exhaust the stack of the recursive reader (and of walk() and equality after it).
constexpr std::size_t maxPartPathLength = 2 * 64;

GmailMessagePart readPart(const GmailJSONObject& object) {
    if (object.path().size() > maxPartPathLength) {
        throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::dataCorrupted, object.path());
    }
    GmailMessagePart part;
    part.partId = object.optionalString("partId");
    part.mimeType = object.optionalString("mimeType");
    part.filename = object.optionalString("filename");
    part.headers = object.optionalObjectList<GmailMessagePartHeader>("headers", readHeader);
    part.body = object.optionalObject<GmailMessagePartBody>("body", readBody);
    part.parts = object.optionalObjectList<GmailMessagePart>("parts", readPart);
    return part;
}

template <typename T>
void putIfPresent(nlohmann::json& json, const char* key, const std::optional<T>& value) {
    if (value)
        json[key] = *value;
}

} // namespace

void GmailMessagePart::walk(const std::function<void(const GmailMessagePart&)>& visitor) const {
    visitor(*this);
    if (parts) {
        for (const auto& child : *parts) {
            child.walk(visitor);
        }
    }
}

bool GmailMessagePart::isAttachment() const {
    return filename && !filename->empty();
}

bool GmailMessagePart::isInlineImage() const {
    if (!ascii::lowercased(mimeType.value_or("")).starts_with("image/") || !headers) {
        return false;
    }
    if (const auto* disposition = firstHeader(*this, "Content-Disposition");
        disposition && ascii::lowercased(ascii::trimmed(disposition->value)).starts_with("inline")) {
        return true;
    }
    return std::any_of(headers->begin(), headers->end(), [](const GmailMessagePartHeader& header) {
        return ascii::equalsIgnoringCase(header.name, "Content-ID") && !header.value.empty();
    });
}

std::optional<std::string> GmailMessagePart::decodedText() const {
    if (!body || !body->data) {
        return std::nullopt;
    }
    std::string bytes = Base64URLDecoder::decode(*body->data);
    std::optional<std::string> charset;
    if (const auto* contentType = firstHeader(*this, "Content-Type")) {
        charset = MessageCharset::charsetParameter(contentType->value);
    }
    return MessageCharset::decodeToUTF8(bytes, charset);
}

std::optional<std::string> GmailFullMessage::header(const std::string& name) const {
    if (!payload)
        return std::nullopt;
    if (const auto* found = firstHeader(*payload, name))
        return found->value;
    return std::nullopt;
}

std::optional<GmailMessagePart> GmailFullMessage::firstPart(const std::string& mimeType) const {
    if (!payload)
        return std::nullopt;
    std::optional<GmailMessagePart> found;
    payload->walk([&](const GmailMessagePart& part) {
        if (!found && !part.isAttachment() &&
            ascii::equalsIgnoringCase(part.mimeType.value_or(""), mimeType)) {
            found = part;
        }
    });
    return found;
}

std::vector<GmailMessagePart> GmailFullMessage::attachmentParts() const {
    std::vector<GmailMessagePart> found;
    if (payload) {
        payload->walk([&](const GmailMessagePart& part) {
            if (part.isAttachment())
                found.push_back(part);
        });
    }
    return found;
}

std::vector<GmailMessagePart> GmailFullMessage::attachmentParts(const AttachmentFilter& filter) const {
    std::vector<GmailMessagePart> found = attachmentParts();
    std::erase_if(found, [&](const GmailMessagePart& part) { return !filter.includes(part); });
    return found;
}

bool AttachmentFilter::includes(const GmailMessagePart& part) const {
    if (excludeInlineImages && part.isInlineImage()) {
        return false;
    }
    std::vector<std::string> tokens;
    std::string piece;
    auto finishPiece = [&] {
        std::string token = ascii::lowercased(piece);
        piece.clear();
        std::size_t first = token.find_first_not_of('.');
        if (first == std::string::npos)
            return;
        std::size_t last = token.find_last_not_of('.');
        tokens.push_back(token.substr(first, last - first + 1));
    };
    for (char c : allowedTypes) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
            c == '\f') {
            finishPiece();
        } else {
            piece.push_back(c);
        }
    }
    finishPiece();
    if (tokens.empty()) {
        return true;
    }

    std::string type = ascii::lowercased(part.mimeType.value_or(""));
    std::string subtype;
    if (type.find('/') == std::string::npos) {
        subtype = type;
    } else {
        std::string_view rest = type;
        rest = rest.substr(rest.find('/') + 1);
        if (!rest.empty()) {
            subtype = std::string(rest);
        } else if (type.front() != '/') {
            subtype = type.substr(0, type.find('/'));
        }
    }
    std::string extension;
    if (part.filename) {
        std::string_view name = *part.filename;
        if (auto slash = name.rfind('/'); slash != std::string_view::npos)
            name = name.substr(slash + 1);
        if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
            extension = ascii::lowercased(name.substr(dot + 1));
        }
    }
    for (const std::string& token : tokens) {
        if (token.size() >= 2 && token.ends_with("/*")) {
            if (type.starts_with(token.substr(0, token.size() - 1)))
                return true;
        } else if (token.find('/') != std::string::npos) {
            if (token == type)
                return true;
        } else if (token == extension || token == subtype) {
            return true;
        }
    }
    return false;
}

void to_json(nlohmann::json& json, const GmailMessagePartHeader& header) {
    json = nlohmann::json{{"name", header.name}, {"value", header.value}};
}

void to_json(nlohmann::json& json, const GmailMessagePartBody& body) {
    json = nlohmann::json::object();
    putIfPresent(json, "data", body.data);
    putIfPresent(json, "size", body.size);
    putIfPresent(json, "attachmentId", body.attachmentId);
}

void to_json(nlohmann::json& json, const GmailMessagePart& part) {
    json = nlohmann::json::object();
    putIfPresent(json, "partId", part.partId);
    putIfPresent(json, "mimeType", part.mimeType);
    putIfPresent(json, "filename", part.filename);
    putIfPresent(json, "headers", part.headers);
    putIfPresent(json, "body", part.body);
    putIfPresent(json, "parts", part.parts);
}

void to_json(nlohmann::json& json, const GmailFullMessage& message) {
    json = nlohmann::json{{"id", message.id}, {"threadId", message.threadId}};
    putIfPresent(json, "labelIds", message.labelIds);
    putIfPresent(json, "snippet", message.snippet);
    putIfPresent(json, "historyId", message.historyId);
    putIfPresent(json, "internalDate", message.internalDate);
    putIfPresent(json, "payload", message.payload);
    putIfPresent(json, "sizeEstimate", message.sizeEstimate);
}

GmailFullMessage readGmailFullMessage(const GmailJSONObject& object) {
    GmailFullMessage message;
    message.id = object.requiredString("id");
    message.threadId = object.requiredString("threadId");
    message.labelIds = object.optionalStringList("labelIds");
    message.snippet = object.optionalString("snippet");
    message.historyId = object.optionalString("historyId");
    message.internalDate = object.optionalString("internalDate");
    message.payload = object.optionalObject<GmailMessagePart>("payload", readPart);
    message.sizeEstimate = object.optionalInteger("sizeEstimate");
    return message;
}

void from_json(const nlohmann::json& json, GmailFullMessage& message) {
    message = readGmailFullMessage(GmailJSONObject(json, {}));
}

} // namespace corvane
