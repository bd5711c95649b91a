#include "core/gmail/GmailFullMessage.h"

#include "core/gmail/Base64URLDecoder.h"
#include "core/gmail/GmailWireTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string base64url(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out.push_back(alphabet[(v >> s) & 63]);
    }
    if (bytes.size() - i == 1) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63]};
    } else if (bytes.size() - i == 2) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63]};
    }
    return out;
}

GmailMessagePart part(std::string mimeType, std::string filename = {},
                      std::vector<GmailMessagePartHeader> headers = {}) {
    GmailMessagePart p;
    p.mimeType = std::move(mimeType);
    p.filename = std::move(filename);
    if (!headers.empty())
        p.headers = std::move(headers);
    return p;
}

GmailMessagePart textPart(std::string mimeType, std::string_view bytes, std::string contentType = {}) {
    GmailMessagePart p = part(std::move(mimeType));
    if (!contentType.empty())
        p.headers = std::vector<GmailMessagePartHeader>{{"Content-Type", contentType}};
    p.body = GmailMessagePartBody{base64url(bytes), static_cast<std::int64_t>(bytes.size()), std::nullopt};
    return p;
}

// multipart/mixed: alternative (plain, html), a text attachment and an inline image.
GmailFullMessage mixedMessage() {
    GmailMessagePart alternative = part("multipart/alternative");
    alternative.parts =
        std::vector{textPart("text/plain", "plain body"), textPart("text/html", "<p>html</p>")};
    GmailMessagePart notes = textPart("text/plain", "notes");
    notes.filename = "notes.txt";
    GmailMessagePart logo = part("image/png", "logo.png", {{"Content-ID", "<logo>"}});
    logo.body = GmailMessagePartBody{std::nullopt, 10, "att-logo"};

    GmailMessagePart root =
        part("multipart/mixed", "", {{"Subject", "First"}, {"SUBJECT", "Second"}, {"From", "a@b"}});
    root.parts = std::vector{alternative, notes, logo};
    root.parts->front().headers = std::vector<GmailMessagePartHeader>{{"X-Nested", "only inside"}};
    return GmailFullMessage{"m1", "t1", std::vector<std::string>{"INBOX"}, "snip", "99", "1700000000123",
                            root, 2048};
}

TEST(GmailFullMessageTest, HeadersComeFromThePayloadAloneFirstMatchIgnoringCase) {
    GmailFullMessage message = mixedMessage();
    EXPECT_EQ(message.header("subject"), "First");
    EXPECT_EQ(message.header("FROM"), "a@b");
    EXPECT_EQ(message.header("X-Nested"), std::nullopt);
    EXPECT_EQ(message.header("Subject "), std::nullopt);

    GmailFullMessage bare{"m", "t"};
    EXPECT_EQ(bare.header("Subject"), std::nullopt);
    EXPECT_EQ(bare.firstPart("text/plain"), std::nullopt);
    EXPECT_THAT(bare.attachmentParts(), IsEmpty());
    EXPECT_THAT(bare.attachmentParts(AttachmentFilter{"", true}), IsEmpty());
}

TEST(GmailFullMessageTest, BodyPartsAreFoundInWalkOrderSkippingAttachments) {
    GmailFullMessage message = mixedMessage();
    EXPECT_EQ(message.firstPart("text/plain")->decodedText(), "plain body");
    EXPECT_EQ(message.firstPart("TEXT/HTML")->decodedText(), "<p>html</p>");
    EXPECT_EQ(message.firstPart("multipart/mixed")->mimeType, "multipart/mixed");
    EXPECT_EQ(message.firstPart("text/plain; charset=utf-8"), std::nullopt) << "types are compared whole";

    GmailFullMessage single{"m", "t"};
    single.payload = textPart("text/plain", "hello");
    EXPECT_EQ(single.firstPart("TEXT/PLAIN"), single.payload);
    EXPECT_EQ(single.firstPart("text/html"), std::nullopt);

    std::vector<std::string> names;
    for (const auto& attachment : message.attachmentParts())
        names.push_back(*attachment.filename);
    EXPECT_THAT(names, ElementsAre("notes.txt", "logo.png"));
}

TEST(GmailFullMessageTest, WalkVisitsParentsFirstAndStopsAtTheFirstFailure) {
    GmailFullMessage message = mixedMessage();
    std::vector<std::string> order;
    EXPECT_THROW(message.payload->walk([&](const GmailMessagePart& p) {
        order.push_back(*p.mimeType);
        if (p.mimeType == "text/html")
            throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_THAT(order, ElementsAre("multipart/mixed", "multipart/alternative", "text/plain", "text/html"));
}

TEST(GmailFullMessageTest, InlineImagesNeedAnImageTypeAndInlineDispositionOrContentId) {
    struct Case {
        const char* name;
        GmailMessagePart part;
        bool inlineImage;
    };
    const std::vector<Case> cases{
        {"inline disposition",
         part("image/png", "a.png", {{"content-disposition", "INLINE; filename=a.png"}}), true},
        {"padded disposition", part("image/png", "a.png", {{"Content-Disposition", " \r\n inline"}}), true},
        {"content id",
         part("image/png", "a.png", {{"Content-Disposition", "attachment"}, {"Content-Id", "<x>"}}), true},
        {"upper-case type", part("IMAGE/PNG", "a.png", {{"Content-ID", "<x>"}}), true},
        {"empty content id", part("image/png", "a.png", {{"Content-ID", ""}}), false},
        {"only the first disposition counts",
         part("image/png", "a.png",
              {{"Content-Disposition", "attachment"}, {"Content-Disposition", "inline"}}),
         false},
        {"not an image", part("application/pdf", "a.pdf", {{"Content-Disposition", "inline"}}), false},
        {"no headers", part("image/png", "a.png"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.part.isInlineImage(), c.inlineImage) << c.name;
    }
}

TEST(GmailFullMessageTest, AttachmentFilterMatchesExtensionsSubtypesTypesAndWildcards) {
    GmailMessagePart pdf = part("application/pdf", "report.pdf");
    GmailMessagePart unnamedPdf = part("Application/PDF", "scan");
    GmailMessagePart jpeg = part("image/jpeg", "photo.jpeg");
    GmailMessagePart jpg = part("image/jpeg", "photo.jpg");
    GmailMessagePart inlinePng = part("image/png", "a.png", {{"Content-Disposition", "inline"}});
    GmailMessagePart attachedPng = part("image/png", "b.png", {{"Content-Disposition", "attachment"}});
    GmailMessagePart star = part("application/octet-stream", "file.*");

    struct Case {
        std::string allowed;
        bool excludeInline;
        const GmailMessagePart& part;
        bool included;
    };
    const std::vector<Case> cases{
        {"", false, inlinePng, true},
        {"", true, inlinePng, false},
        {" .PDF; docx", false, pdf, true},
        {"pdf", false, unnamedPdf, true},
        {"application/pdf", false, unnamedPdf, true},
        {"image/*", false, jpeg, true},
        {"image/*", false, pdf, false},
        {"jpg", false, jpg, true},
        {"jpg", false, jpeg, false},
        {"*", false, jpeg, false},
        {"*/*", false, jpeg, false},
        {"*", false, star, true},
        {"png", true, inlinePng, false},
        {"png", true, attachedPng, true},
        {"...", false, pdf, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((AttachmentFilter{c.allowed, c.excludeInline}.includes(c.part)), c.included)
            << "'" << c.allowed << "' on " << *c.part.filename;
    }

    GmailFullMessage message = mixedMessage();
    auto kept = message.attachmentParts(AttachmentFilter{"txt", false});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename, "notes.txt");
}

TEST(GmailFullMessageTest, Base64URLDecodingIsStrict) {
    EXPECT_EQ(Base64URLDecoder::decode("-_8"), "\xFB\xFF");
    EXPECT_EQ(Base64URLDecoder::decode("SGVsbG8"), "Hello");
    EXPECT_EQ(Base64URLDecoder::decode("SGVsbG8="), "Hello");
    EXPECT_EQ(Base64URLDecoder::decode(""), "");
    for (std::string bad : {"SGVs\nbG8", "S", "SGVsb", "SG Vs", "SG=sbG8"}) {
        EXPECT_THROW(Base64URLDecoder::decode(bad), CorruptDataError) << bad;
    }
}

TEST(GmailFullMessageTest, BodyTextIsReadInItsDeclaredCharset) {
    EXPECT_EQ(textPart("text/plain", "caf\xC3\xA9").decodedText(), "caf\xC3\xA9");
    EXPECT_EQ(textPart("text/plain", "bad \xFF byte").decodedText(), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(textPart("text/plain", "").decodedText(), "");
    EXPECT_EQ(textPart("text/plain", "caf\xE9", "text/plain; charset=\"ISO-8859-1\"").decodedText(),
              "caf\xC3\xA9");
    EXPECT_EQ(textPart("text/plain", "\x93quoted\x94", "text/plain; format=flowed; CHARSET=windows-1252")
                  .decodedText(),
              "\xE2\x80\x9Cquoted\xE2\x80\x9D");
    // "日本" in Shift_JIS.
    EXPECT_EQ(textPart("text/plain", "\x93\xFA\x96\x7B", "text/plain; charset=Shift_JIS").decodedText(),
              "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(textPart("text/plain", "caf\xC3\xA9", "text/plain; charset=x-unknown-charset").decodedText(),
              "caf\xC3\xA9");

    GmailMessagePart noData = part("text/plain");
    EXPECT_EQ(noData.decodedText(), std::nullopt);
    noData.body = GmailMessagePartBody{std::nullopt, 0, "att"};
    EXPECT_EQ(noData.decodedText(), std::nullopt);
    GmailMessagePart corrupt = part("text/plain");
    corrupt.body = GmailMessagePartBody{"not base64!", std::nullopt, std::nullopt};
    EXPECT_THROW(corrupt.decodedText(), CorruptDataError);
}

TEST(GmailFullMessageTest, JSONDecodesByGmailsKeysAndEncodesBackTheSame) {
    nlohmann::json json = mixedMessage();
    json["unknownKey"] = {1, 2, 3};
    GmailFullMessage decoded = json.get<GmailFullMessage>();
    EXPECT_EQ(decoded, mixedMessage());
    nlohmann::json reencoded = decoded;
    json.erase("unknownKey");
    EXPECT_EQ(reencoded, json);

    auto minimal = nlohmann::json::parse(R"({"id":"m","threadId":"t","snippet":null,"payload":{}})")
                       .get<GmailFullMessage>();
    EXPECT_EQ(minimal.snippet, std::nullopt);
    EXPECT_EQ(minimal.payload, GmailMessagePart{});

    struct Case {
        const char* body;
        const char* detail;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"threadId":"t"})", "missing key id"},
             {R"({"id":"m","threadId":"t","sizeEstimate":"12"})", "type mismatch at sizeEstimate"},
             {R"({"id":"m","threadId":"t","payload":{"headers":[{"value":"v"}]}})",
              "missing key name at payload.headers.0"},
             {R"({"id":"m","threadId":"t","payload":{"parts":[{"body":{"size":"1"}}]}})",
              "type mismatch at payload.parts.0.body.size"},
             {R"({"id":"m","threadId":"t","labelIds":["A",3]})", "type mismatch at labelIds.1"},
         }) {
        try {
            decodeGmailBody<GmailFullMessage>(c.body);
            ADD_FAILURE() << c.body << " decoded";
        } catch (const GmailJSONDecodingError& error) {
            EXPECT_EQ(error.description(), c.detail);
        }
    }

    // A tree nested without end fails as corrupt data instead of exhausting the stack.
    std::string deep = R"({"id":"m","threadId":"t","payload":)";
    for (int i = 0; i < 100'000; ++i)
        deep += R"({"parts":[)";
    deep += "{}";
    for (int i = 0; i < 100'000; ++i)
        deep += "]}";
    deep += "}";
    try {
        decodeGmailBody<GmailFullMessage>(deep);
        ADD_FAILURE() << "the deep tree decoded";
    } catch (const GmailJSONDecodingError& error) {
        EXPECT_EQ(error.kind(), GmailJSONDecodingError::Kind::dataCorrupted);
    }
}

} // namespace
} // namespace corvane
