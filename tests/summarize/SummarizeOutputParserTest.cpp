#include "core/summarize/SummarizeOutputParser.h"

#include "tests/summarize/SummarizeTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using Kind = SummarizeOutputError::Kind;

TEST(SummarizeOutputParserTest, ExtractsTheFirstBalancedArray) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {R"(Sure! [{"message_id": "a", "summary": "b"}] Hope it helps [x])",
         R"([{"message_id": "a", "summary": "b"}])"},
        {R"([{"summary": "a ] inside"}])", R"([{"summary": "a ] inside"}])"},
        {R"([{"summary": "say \"]\" now"}] tail)", R"([{"summary": "say \"]\" now"}])"},
        {R"(["back\\"] x])", R"(["back\\"])"},
        {R"(see [note] then [1])", "[note]"},
        {R"(he said "[1]" first)", "[1]"},
        {R"(he said "[" and then ])", std::nullopt},
        {"]] [[1], [2]] [3]", "[[1], [2]]"},
        // A bracket carrying a combining mark is another character.
        {"[\u0301 [1]", "[1]"},
        {"[1]\u0301 and ] x", "[1]\u0301 and ]"},
        {"[ never closed", std::nullopt},
        {"no bracket at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(SummarizeOutputParser::extractFirstJSONArray(text), expected) << text;
    }
}

TEST(SummarizeOutputParserTest, ParsesLinesInOrderKeepingSummariesAsTheyAre) {
    const auto lines = SummarizeOutputParser::parse(
        R"(Here: [{"message_id": "b", "summary": "  two ", "extra": 1}, {"summary": "", "message_id": "a"}])",
        {"a", "b", "c"});
    EXPECT_EQ(lines, (std::vector<SummarizeOutputLine>{{"b", "  two "}, {"a", ""}}));
    EXPECT_TRUE(SummarizeOutputParser::parse("[]", {}).empty());

    nlohmann::json json = SummarizeOutputLine{"a", "b"};
    EXPECT_EQ(json.dump(), R"({"message_id":"a","summary":"b"})");
}

TEST(SummarizeOutputParserTest, ReportsTheFirstFailure) {
    const std::vector<std::pair<std::string, SummarizeOutputError>> cases{
        {"nothing", SummarizeOutputError::noJSONArray()},
        {"[unclosed", SummarizeOutputError::noJSONArray()},
        {R"([{"message_id": "x", "summary": "s"}])", SummarizeOutputError::unknownMessageId("x")},
        {R"([{"message_id": "a", "summary": "1"}, {"message_id": "a", "summary": "2"}, {"message_id": "x", "summary": "3"}])",
         SummarizeOutputError::duplicateMessageId("a")},
        {R"([{"message_id": "a", "summary": "1"}, {"message_id": "x", "summary": "2"}, {"message_id": "a", "summary": "3"}])",
         SummarizeOutputError::unknownMessageId("x")},
    };
    for (const auto& [output, expected] : cases) {
        const auto error =
            testing::thrownBy<SummarizeOutputError>([&] { SummarizeOutputParser::parse(output, {"a"}); });
        ASSERT_TRUE(error) << output;
        EXPECT_EQ(*error, expected) << output;
        EXPECT_STREQ(error->what(), expected.what());
    }
    EXPECT_STREQ(SummarizeOutputError::unknownMessageId("x").what(),
                 "Runner returned a summary for message x, which is not in the batch.");
    EXPECT_STREQ(SummarizeOutputError::duplicateMessageId("a").what(),
                 "Runner returned more than one summary for message a.");
    EXPECT_STREQ(SummarizeOutputError::noJSONArray().what(), "Runner output contains no JSON array.");
}

// The description says what is wrong in our words and never repeats the output, which is mail.
TEST(SummarizeOutputParserTest, MalformedAnswersAreDescribedWithoutQuotingThem) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[secret words]", "the array is not valid JSON (at byte 2 of it)."},
        {R"([{"message_id": 7, "summary": "secret"}])",
         R"(element 1: "message_id" is number, not a string.)"},
        {R"([{"message_id": "a", "summary": "x"}, {"message_id": "a"}])", R"(element 2 has no "summary".)"},
        {R"(["secret"])", "element 1 is string, not an object."},
        {"[4e900]", "the array holds a number too large to read."},
        {R"([{"message_id": "a", "summary": "secret", "score": -12e900}])",
         "the array holds a number too large to read."},
    };
    for (const auto& [output, problem] : cases) {
        const auto error =
            testing::thrownBy<SummarizeOutputError>([&] { SummarizeOutputParser::parse(output, {"a"}); });
        ASSERT_TRUE(error) << output;
        EXPECT_EQ(error->kind(), Kind::malformedJSON);
        EXPECT_EQ(std::string(error->what()), "Runner output is not a valid summary array: " + problem);
        EXPECT_EQ(std::string(error->what()).find("secret"), std::string::npos);
        EXPECT_EQ(std::string(error->what()).find("e900"), std::string::npos);
    }
}

} // namespace
} // namespace corvane
