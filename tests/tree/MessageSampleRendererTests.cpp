#include "core/gmail/GmailMessageRecords.h"
#include "core/tree/MessageSampleRenderer.h"
#include "tests/render/TestMessages.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing_messages::attachmentPart;
using testing_messages::message;
using testing_messages::record;
using testing_messages::textPart;

GmailFullMessage withTwoReports() {
    auto first = attachmentPart("report.pdf", "application/pdf", 10);
    first.partId = "2";
    auto second = attachmentPart("report.pdf", "application/pdf", 20);
    return message({{"Subject", "Reports"}}, {textPart("text/plain", "See ![chart](cid:c1)"), first, second});
}

TEST(MessageSampleRenderer, ListsAttachmentsByNameWithoutExtraction) {
    const std::string text = MessageSampleRenderer::render(
        withTwoReports(), record(), MessageFormat::simpleMarkdown, std::nullopt, false, "", false);
    EXPECT_NE(
        text.find(
            "  - \"report.pdf (application/pdf, 10 bytes)\"\n  - \"report.pdf (application/pdf, 20 bytes)\""),
        std::string::npos);
    EXPECT_NE(text.find("![chart](<cid:c1>)"), std::string::npos);
    EXPECT_TRUE(text.starts_with("---\n"));
}

TEST(MessageSampleRenderer, GivesExtractedAttachmentsUniqueNamesInTheThreadFolder) {
    MessageRecord metadata = record();
    metadata.threadId = "thread/1";
    const std::string text = MessageSampleRenderer::render(
        withTwoReports(), metadata, MessageFormat::markdown, std::nullopt, true, "pdf", false);
    EXPECT_NE(text.find("  - \"../attachments/thread-1/report.pdf (application/pdf, 10 bytes)\"\n"
                        "  - \"../attachments/thread-1/report (2).pdf (application/pdf, 20 bytes)\""),
              std::string::npos)
        << text;
}

TEST(MessageSampleRenderer, NeverWritesDraftOrScheduledEntries) {
    auto mail = withTwoReports();
    mail.labelIds = std::vector<std::string>{"DRAFT", "SCHEDULED"};
    for (const auto format : allMessageFormats) {
        const std::string text =
            MessageSampleRenderer::render(mail, record(), format, std::nullopt, false, "", false);
        EXPECT_EQ(text.find("draft"), std::string::npos);
        EXPECT_EQ(text.find("scheduled"), std::string::npos);
    }
    EXPECT_TRUE(
        MessageSampleRenderer::render(mail, record(), MessageFormat::html, std::nullopt, false, "", false)
            .starts_with("<!DOCTYPE html>\n"));
}

TEST(MessageSampleRenderer, BuildsPathsAndRecordsFromMetadata) {
    GmailMessageMetadata metadata;
    metadata.id = "abc";
    metadata.threadId = "t";
    metadata.internalDate = 86400;
    metadata.subject = "Hello";
    metadata.fromEmail = "ann@example.com";
    metadata.sizeEstimate = 42;
    const MessageRecord made = messageRecord("acct", metadata);
    EXPECT_EQ(made.accountId, "acct");
    EXPECT_EQ(made.fromName, "");
    EXPECT_EQ(made.createdAt, std::nullopt);
    EXPECT_EQ(made.sizeEstimate, 42);
    EXPECT_EQ(MessageSampleRenderer::messagePath(made, MessageFormat::simpleMarkdown),
              "messages/1970-01-02 00-00-00 - Unknown sender - Hello [abc].md");
    EXPECT_EQ(MessageSampleRenderer::messagePath(made, MessageFormat::html),
              "messages/1970-01-02 00-00-00 - Unknown sender - Hello [abc].html");
}

} // namespace
} // namespace corvane
