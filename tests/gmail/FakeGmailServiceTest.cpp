#include "core/gmail/FakeGmailService.h"

#include "core/base/CancellationError.h"
#include "core/gmail/Base64URLDecoder.h"
#include "core/gmail/GmailAPIError.h"
#include "tests/support/ManualClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string demo(FakeGmailService::accountId);

struct FakeGmailServiceTest : ::testing::Test {
    // 10 June 2026, a few days after the demo mail.
    testing::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'781'049'600}}};
    FakeGmailService service{demo, 2, clock};
};

template <typename Call> GmailServiceError serviceError(Call call) {
    try {
        call();
    } catch (const GmailServiceError& error) {
        return error;
    }
    ADD_FAILURE() << "no GmailServiceError was thrown";
    return GmailServiceError::notConfigured();
}

std::vector<std::string> ids(const GmailMessageListPage& page) {
    std::vector<std::string> result;
    for (const auto& entry : page.messages)
        result.push_back(entry.id);
    return result;
}

TEST_F(FakeGmailServiceTest, LabelsBelongToTheDemoAccountOnly) {
    auto labels = service.labels(demo);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0], (LabelRecord{demo, "Label_Invoices", "Invoices", "user", "#0A84FF"}));
    EXPECT_EQ(labels[1].labelId, "Label_Legal");
    EXPECT_EQ(labels[2], (LabelRecord{demo, "INBOX", "Inbox", "system", std::nullopt}));
    EXPECT_THAT(service.labels("someone@example.com"), IsEmpty());
    EXPECT_EQ(FakeGmailService::tokenReference, "fake:keychain:" + demo);
}

TEST_F(FakeGmailServiceTest, LabelListingsPageNewestFirst) {
    auto inbox = service.messages(demo, "INBOX", std::nullopt);
    EXPECT_EQ(inbox.messages, (std::vector<GmailMessageListEntry>{{"msg_invoice_001", "thread_invoice_001"},
                                                                  {"msg_legal_002", "thread_legal_001"}}));
    EXPECT_EQ(inbox.nextPageToken, std::nullopt);
    EXPECT_THAT(ids(service.messages(demo, "Label_Invoices", std::nullopt)),
                ElementsAre("msg_invoice_001", "msg_invoice_002"));
    EXPECT_EQ(service.messages(demo, "Label_Nothing", std::nullopt), GmailMessageListPage{});
    EXPECT_EQ(service.messages(demo, "INBOX", "abc"), inbox) << "an unreadable token starts over";
    EXPECT_EQ(service.messages(demo, "INBOX", "7"), GmailMessageListPage{});
    EXPECT_EQ(service.messages(demo, "INBOX", "-1"), inbox) << "a negative offset counts as 0";

    FakeGmailService single(demo, 1, clock);
    auto first = single.messages(demo, "INBOX", std::nullopt);
    EXPECT_THAT(ids(first), ElementsAre("msg_invoice_001"));
    EXPECT_EQ(first.nextPageToken, "1");
    auto second = single.messages(demo, "INBOX", first.nextPageToken);
    EXPECT_THAT(ids(second), ElementsAre("msg_legal_002"));
    EXPECT_EQ(second.nextPageToken, std::nullopt);

    // A page size below 1 still pages forward, one message at a time.
    FakeGmailService zero(demo, 0, clock);
    EXPECT_EQ(zero.messages(demo, "INBOX", std::nullopt), first);
}

TEST_F(FakeGmailServiceTest, UnknownMessagesFailAsMissing) {
    auto error = serviceError([&] { service.metadata(demo, "abc"); });
    EXPECT_EQ(error, GmailServiceError::missingMessage("abc"));
    EXPECT_STREQ(error.what(), "Message abc does not exist in the Gmail service.");
    EXPECT_EQ(serviceError([&] { service.rawMessage(demo, "abc"); }),
              GmailServiceError::missingMessage("abc"));
    EXPECT_EQ(serviceError([&] { service.fullMessage(demo, "abc"); }),
              GmailServiceError::missingMessage("abc"));
    EXPECT_EQ(serviceError([&] { service.attachment(demo, "msg_invoice_001", "other"); }),
              GmailServiceError::missingMessage("msg_invoice_001"));
    EXPECT_EQ(serviceError([&] { service.attachment(demo, "msg_invoice_002", "att_invoice_001"); }),
              GmailServiceError::missingMessage("msg_invoice_002"));
    EXPECT_EQ(service.metadata("any account", "msg_legal_001").subject, "Draft services agreement");
}

TEST_F(FakeGmailServiceTest, RawMessagesAreGeneratedPlainTextWithoutPadding) {
    std::string raw = service.rawMessage(demo, "msg_legal_002");
    EXPECT_EQ(raw.find('='), std::string::npos);
    EXPECT_EQ(Base64URLDecoder::decode(raw),
              "From: Demo User <" + demo +
                  ">\n"
                  "To: Demo User <" +
                  demo +
                  ">\n"
                  "Subject: Re: Draft services agreement\n"
                  "Date: Wed, 03 Jun 2026 23:38:20 +0100\n"
                  "Message-ID: <msg_legal_002." +
                  std::string(FakeGmailService::messageIdHost) +
                  ">\n"
                  "\n"
                  "This fake RFC 2822 message was generated for Corvane development.");
    EXPECT_EQ(Base64URLDecoder::decode(service.rawMessage(demo, "msg_invoice_001")).find("%PDF"),
              std::string::npos);
}

TEST_F(FakeGmailServiceTest, FullMessagesCarryTheTextAndReferenceTheAttachment) {
    GmailFullMessage plain = service.fullMessage(demo, "msg_invoice_002");
    ASSERT_TRUE(plain.payload);
    EXPECT_EQ(plain.payload->mimeType, "text/plain");
    EXPECT_EQ(plain.payload->partId, "");
    EXPECT_EQ(plain.payload->headers->size(), 5u);
    EXPECT_EQ(plain.payload->body->size, 66);
    EXPECT_FALSE(plain.payload->parts);
    EXPECT_EQ(plain.header("message-id"),
              "<msg_invoice_002." + std::string(FakeGmailService::messageIdHost) + ">");
    EXPECT_EQ(plain.header("From"), "Cloud Desk <accounts@clouddesk.example>");

    GmailFullMessage mixed = service.fullMessage(demo, "msg_invoice_001");
    EXPECT_EQ(mixed.internalDate, "1780614000000");
    EXPECT_EQ(mixed.labelIds, (std::vector<std::string>{"Label_Invoices", "INBOX"}));
    EXPECT_EQ(mixed.sizeEstimate, 512);
    EXPECT_FALSE(mixed.snippet || mixed.historyId);
    ASSERT_TRUE(mixed.payload && mixed.payload->parts);
    EXPECT_EQ(mixed.payload->mimeType, "multipart/mixed");
    EXPECT_FALSE(mixed.payload->body);
    const auto& parts = *mixed.payload->parts;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].partId, "0");
    EXPECT_FALSE(parts[0].headers);
    std::string text = Base64URLDecoder::decode(*parts[0].body->data);
    EXPECT_EQ(text.size(), 66u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(parts[1].partId, "1");
    EXPECT_EQ(parts[1].filename, "june-invoice.pdf");
    EXPECT_EQ(parts[1].body, (GmailMessagePartBody{std::nullopt, 41, "att_invoice_001"}));
    EXPECT_EQ(mixed.attachmentParts(AttachmentFilter{"pdf", true}).size(), 1u);

    std::string pdf = service.attachment(demo, "msg_invoice_001", "att_invoice_001");
    EXPECT_EQ(pdf.size(), 41u);
    EXPECT_TRUE(pdf.starts_with("%PDF-1.4"));
}

TEST_F(FakeGmailServiceTest, ThreadsHistoryAndCounts) {
    auto thread = service.thread(demo, "thread_legal_001");
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[0].id, "msg_legal_001");
    EXPECT_EQ(thread[1].id, "msg_legal_002");
    EXPECT_THAT(service.thread(demo, "nothing"), IsEmpty());

    EXPECT_EQ(service.history(demo, "fake-history-1"), (GmailHistoryDelta{{}, {}, "fake-history-2"}));
    EXPECT_EQ(serviceError([&] { service.history(demo, "too-old"); }), GmailServiceError::historyTooOld());
    EXPECT_EQ(service.profileHistoryId(demo), std::nullopt);

    EXPECT_EQ(service.labelThreadCount(demo, "Label_Invoices"), 2);
    EXPECT_EQ(service.labelThreadCount(demo, "Label_Legal"), 1);
    EXPECT_EQ(service.labelThreadCount(demo, "INBOX"), 2);
    EXPECT_THROW(service.labelThreadCount(demo, "Label_Missing"), GmailAPIError);
    try {
        service.labelThreadCount("other@example.com", "INBOX");
        ADD_FAILURE();
    } catch (const GmailAPIError& error) {
        EXPECT_EQ(error, GmailAPIError::labelNotFound("INBOX"));
    }
}

TEST_F(FakeGmailServiceTest, ThreadSearchesOrderByLatestMessageAndPage) {
    EXPECT_EQ(service.searchThreads(demo, "", std::nullopt, 10), GmailThreadSearchPage{});
    // Only msg_legal_001 carries Label_Legal; its thread's latest date comes from msg_legal_002.
    EXPECT_EQ(service.searchThreads(demo, "label:legal", std::nullopt, 10),
              (GmailThreadSearchPage{{"thread_legal_001"}, std::nullopt, 1}));

    const std::string everything = "label:Invoices OR label:Legal OR in:inbox";
    EXPECT_EQ(service.searchThreads(demo, everything, std::nullopt, 10).threadIds,
              (std::vector<std::string>{"thread_invoice_001", "thread_invoice_002", "thread_legal_001"}));
    auto first = service.searchThreads(demo, everything, std::nullopt, 0);
    EXPECT_EQ(first, (GmailThreadSearchPage{{"thread_invoice_001"}, "1", 3}));
    auto second = service.searchThreads(demo, everything, first.nextPageToken, 0);
    EXPECT_EQ(second, (GmailThreadSearchPage{{"thread_invoice_002"}, "2", 3}));
    EXPECT_EQ(service.searchThreads(demo, everything, second.nextPageToken, -5),
              (GmailThreadSearchPage{{"thread_legal_001"}, std::nullopt, 3}));

    EXPECT_EQ(service.searchThreads(demo, "newer_than:7d", std::nullopt, 10).resultSizeEstimate, 3)
        << "relative dates use the injected clock";
    EXPECT_EQ(service.searchThreads("other@example.com", "label:legal", std::nullopt, 10).threadIds,
              std::vector<std::string>{});
}

TEST(FakeGmailServiceCustomTest, ServesAnyMailboxWithoutAttachments) {
    GmailMessageMetadata only{"x1", "tx", {"L"}, 5, "Hi", "A", "a@example.com", "date", 1};
    FakeGmailService service({LabelRecord{"me", "L", "Label", "user", std::nullopt}}, {only}, 5);
    EXPECT_EQ(service.metadata("me", "x1"), only);
    EXPECT_EQ(service.labelThreadCount("me", "L"), 1);
    EXPECT_EQ(service.fullMessage("me", "x1").internalDate, "5000");
    EXPECT_THROW(service.attachment("me", "x1", "a"), GmailServiceError);
}

TEST_F(FakeGmailServiceTest, EveryOperationHonoursAStopRequest) {
    std::stop_source source;
    source.request_stop();
    const std::stop_token stop = source.get_token();
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"profileHistoryId", [&] { service.profileHistoryId(demo, stop); }},
        {"labels", [&] { service.labels(demo, stop); }},
        {"messages", [&] { service.messages(demo, "INBOX", std::nullopt, stop); }},
        {"metadata", [&] { service.metadata(demo, "msg_invoice_001", stop); }},
        {"rawMessage", [&] { service.rawMessage(demo, "msg_invoice_001", stop); }},
        {"fullMessage", [&] { service.fullMessage(demo, "msg_invoice_001", stop); }},
        {"attachment", [&] { service.attachment(demo, "msg_invoice_001", "att_invoice_001", stop); }},
        {"thread", [&] { service.thread(demo, "thread_invoice_001", stop); }},
        {"history", [&] { service.history(demo, "1", stop); }},
        {"labelThreadCount", [&] { service.labelThreadCount(demo, "INBOX", stop); }},
        {"searchThreads", [&] { service.searchThreads(demo, "label:inbox", std::nullopt, 10, stop); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_THROW(call(), CancellationError) << name;
    }
}

} // namespace
} // namespace corvane
