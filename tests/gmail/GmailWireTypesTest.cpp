#include "core/gmail/GmailWireTypes.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

template <typename T> std::string failure(const std::string& body) {
    try {
        decodeGmailBody<T>(body);
    } catch (const GmailJSONDecodingError& error) {
        return error.description();
    }
    return "decoded";
}

TEST(GmailWireTypesTest, OptionalKeysMayBeMissingOrNullAndUnknownKeysAreIgnored) {
    auto page = decodeGmailBody<GmailMessagesListResponse>("{}");
    EXPECT_FALSE(page.messages || page.nextPageToken || page.resultSizeEstimate);

    auto message = decodeGmailBody<GmailMessageResource>(
        R"({"id":"m","threadId":"t","sizeEstimate":null,"payload":{"headers":[{"name":"Subject","value":"Hi","x":1}]},"extra":{"deep":[1]}})");
    EXPECT_EQ(message.sizeEstimate, std::nullopt);
    ASSERT_TRUE(message.payload && message.payload->headers);
    EXPECT_EQ(message.payload->headers->at(0).value, "Hi");

    auto label = decodeGmailBody<GmailLabelResource>(R"({"id":"L","name":"N","color":{}})");
    ASSERT_TRUE(label.color);
    EXPECT_FALSE(label.color->backgroundColor || label.color->textColor);

    auto history = decodeGmailBody<GmailHistoryListResponse>(R"({"history":[{"id":"1"},{"id":"2"}]})");
    ASSERT_EQ(history.history->size(), 2u);
    EXPECT_FALSE(history.history->at(0).messagesAdded || history.historyId);

    auto envelope = decodeGmailBody<GmailAPIErrorEnvelope>(R"({"error":{}})");
    ASSERT_TRUE(envelope.error);
    EXPECT_FALSE(envelope.error->message || envelope.error->status || envelope.error->errors);
    EXPECT_FALSE(decodeGmailBody<GmailAPIErrorEnvelope>(R"({"other":1})").error);
}

TEST(GmailWireTypesTest, ARequiredKeyOrAWrongTypeFailsTheWholeAnswer) {
    EXPECT_EQ(failure<GmailMessagesListResponse>(R"({"messages":[{"id":"a","threadId":"t"},{"id":"b"}]})"),
              "missing key threadId at messages.1");
    EXPECT_EQ(failure<GmailMessageResource>(R"({"id":"m","threadId":"t","sizeEstimate":"5"})"),
              "type mismatch at sizeEstimate");
    EXPECT_EQ(failure<GmailMessageResource>(R"({"id":"m","threadId":"t","historyId":12})"),
              "type mismatch at historyId");
    EXPECT_EQ(failure<GmailMessageResource>(R"({"id":"m","threadId":"t","internalDate":1700000000000})"),
              "type mismatch at internalDate");
    EXPECT_EQ(failure<GmailHistoryListResponse>(
                  R"({"history":[{"messagesAdded":[{"message":{"threadId":"t"}}]}]})"),
              "missing key id at history.0.messagesAdded.0.message");
    EXPECT_EQ(failure<GmailHistoryListResponse>(R"({"history":[{"labelsRemoved":[{}]}]})"),
              "missing key message at history.0.labelsRemoved.0");
    EXPECT_EQ(failure<GmailLabelsListResponse>(R"({"labels":[null]})"), "missing value at labels.0");
    EXPECT_EQ(failure<GmailProfileResource>("\"text\""), "type mismatch");
    EXPECT_EQ(failure<GmailProfileResource>("{\"historyId\":\"1\""), "corrupted data");
}

} // namespace
} // namespace corvane
