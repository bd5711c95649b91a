// Feeds arbitrary bytes, as Gmail's messages.get answer in the "full" format, to the message
// reader, then walks the MIME tree the way the renderers do: every part's decoded text, the
// attachment and inline-image tests, the header and part look-ups.

#include "core/gmail/Base64URLDecoder.h"
#include "core/gmail/GmailFullMessage.h"
#include "core/gmail/GmailJSONDecoding.h"
#include "core/gmail/GmailWireTypes.h"
#include "core/platform/Utf8.h"
#include "fuzz/FuzzCheck.h"

#include <nlohmann/json.hpp>

namespace {

using namespace corvane;
using fuzz::check;

std::optional<GmailFullMessage> decoded(std::string_view body) {
    try {
        return decodeGmailBody<GmailFullMessage>(body);
    } catch (const GmailJSONDecodingError&) {
        return std::nullopt;
    }
}

void walkParts(const GmailFullMessage& message, std::string_view input) {
    if (!message.payload)
        return;
    message.payload->walk([&](const GmailMessagePart& part) {
        (void)part.isAttachment();
        (void)part.isInlineImage();
        try {
            if (const auto text = part.decodedText())
                check(utf8::isValid(*text), "decoded text is not UTF-8", input);
        } catch (const CorruptDataError&) {
        }
    });
    for (const char* name : {"Subject", "from", "CONTENT-TYPE"})
        if (const auto value = message.header(name))
            check(utf8::isValid(*value), "a header is not UTF-8", input);
    for (const char* type : {"text/plain", "TEXT/HTML"})
        if (const auto part = message.firstPart(type))
            check(!part->isAttachment(), "a body part with a file name", input);
    const auto all = message.attachmentParts();
    for (const auto& filter :
         {AttachmentFilter{"pdf, image/*; text/plain", true}, AttachmentFilter{"", false}}) {
        const auto some = message.attachmentParts(filter);
        check(some.size() <= all.size(), "a filter added attachments", input);
    }
    for (const auto& part : all)
        check(part.isAttachment(), "an attachment part without a file name", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    const auto message = decoded(input);
    if (!message)
        return 0;
    walkParts(*message, input);

    // A decoded message encodes back to an equivalent object.
    nlohmann::json encoded;
    to_json(encoded, *message);
    const std::string text = encoded.dump();
    const auto again = decoded(text);
    check(again.has_value(), "an encoded message does not decode", text);
    check(*again == *message, "an encoded message decodes differently", text);
    return 0;
}
