// The original message from the Gmail stand-in on loopback: one request per message, inline
// images embedded, failures with Try Again, and loads that outlive the views that asked.
#include "app/platform/FakeDesktopOpener.h"
#include "app/state/WorkerPool.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/ThreadGmailMessages.h"
#include "app/ui/conversation/ThreadMessageView.h"
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/RealGmailService.h"
#include "core/platform/Base64.h"
#include "core/platform/Clock.h"
#include "core/platform/HttpClient.h"
#include "tests/app/support/CapturedLog.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/GmailTestServer.h"

#include <gtest/gtest.h>
#include <QTest>

namespace corvane {
namespace {

using Original = ThreadGmailMessages::Original;
using testing::GmailTestServer;
using testing::TestMailMessage;

struct HalfRandom final : GmailAPIRandomSource {
    double nextUnitInterval() override { return 0.5; }
};

const std::string png = "\x89PNG\r\n\x1a\nimage-bytes";

class OriginalModeTest : public ::testing::Test {
protected:
    OriginalModeTest() {
        TestMailMessage message;
        message.id = "m1";
        message.threadId = "t1";
        message.labelIds = {"INBOX"};
        message.from = "Ann Lee <ann@example.com>";
        message.to = "me@example.com";
        message.subject = "Pictures";
        message.textBody = "see the pictures";
        message.htmlBody = "<p>Logo <img src=\"cid:Logo@Example\"> and <img src='CID:%3Cdot%3E'> "
                           "and <img src=\"cid:missing\"> and <img src=\"cid:bad\"></p>";
        message.attachments = {
            {"att-logo", "logo.png", "image/png", png, "LOGO@example"},
            {"att-dot", "dot.gif", "image/GIF", "GIF89a", "dot", base64::encodeURLSafe("GIF89a")},
            {"att-bad", "bad.png", "image/png", "x", "bad", std::string("not base64 at all!")},
            {"att-evil", "evil.png", "image/png\"><b>injected</b>", "evil", "evil"},
        };
        message.htmlBody = *message.htmlBody + "<img src=\"cid:evil\">";
        server.putMessage(message);
    }

    std::shared_ptr<GmailService> gmail() {
        return std::make_shared<RealGmailService>(
            std::shared_ptr<const GmailAPIClient>(&client, [](auto*) {}));
    }

    static MessageRecord record(const std::string& id) {
        MessageRecord message;
        message.accountId = "acct";
        message.messageId = id;
        message.threadId = "t1";
        return message;
    }

    static bool waitForState(ThreadGmailMessages& messages, const std::string& id, Original::State state) {
        return QTest::qWaitFor(
            [&] {
                const auto original = messages.original(id);
                return original && original->state == state;
            },
            20000);
    }

    GmailTestServer server;
    FixedTokenProvider tokens{"token"};
    HalfRandom random;
    GmailAPIClient client{tokens,
                          HttpClient::shared(),
                          server.baseURL(),
                          GmailAPIRetryPolicy::standard(),
                          SystemClock::shared(),
                          random};
    WorkerPool workers;
};

TEST_F(OriginalModeTest, EmbedsInlineImagesUnderThePolicy) {
    ThreadGmailMessages messages(gmail(), workers);
    messages.loadOriginal(record("m1"), false);
    ASSERT_EQ(messages.original("m1")->state, Original::State::loading);
    ASSERT_TRUE(waitForState(messages, "m1", Original::State::loaded));
    const std::string page = messages.original("m1")->text;
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    const auto imageBytes = [&] {
        std::vector<std::string> bytes;
        const std::vector<PageImage> images = messages.original("m1")->images;
        for (const PageImage& image : images) {
            EXPECT_NE(page.find("\"" + pageImageURL(image.name) + "\""), std::string::npos);
            bytes.push_back(image.mimeType + ":" + image.bytes);
        }
        std::sort(bytes.begin(), bytes.end());
        return bytes;
    };
    EXPECT_EQ(imageBytes(),
              (std::vector<std::string>{"image/gif:GIF89a", "image/png:evil", "image/png:" + png}));
    EXPECT_NE(page.find("cid:missing"), std::string::npos);
    // A part that does not decode is left out; its reference stays and loads nothing.
    EXPECT_NE(page.find("cid:bad"), std::string::npos);
    // A hostile Content-Type never reaches the page's markup.
    EXPECT_EQ(page.find("<b>injected"), std::string::npos);
    EXPECT_EQ(page.find("\"><b>"), std::string::npos);
    EXPECT_EQ(server.requestCount("messages.get"), 1u);
    EXPECT_EQ(server.requestCount("attachments.get"), 2u);

    messages.loadOriginal(record("m1"), false);
    EXPECT_EQ(messages.original("m1")->state, Original::State::loaded);
    EXPECT_EQ(server.requestCount("messages.get"), 1u);
}

TEST_F(OriginalModeTest, SharesOneRequestBetweenCallers) {
    server.setDelay(std::chrono::milliseconds(200));
    ThreadGmailMessages messages(gmail(), workers);
    int answered = 0;
    const auto ask = [&]() -> QCoro::Task<> {
        co_await messages.fullMessage(record("m1"));
        ++answered;
    };
    ask();
    ask();
    messages.loadOriginal(record("m1"), false);
    ASSERT_TRUE(waitForState(messages, "m1", Original::State::loaded));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 2; }, 60000));
    EXPECT_EQ(server.requestCount("messages.get"), 1u);
    EXPECT_EQ(messages.fullMessageRequests(), 1u);

    // Each later caller is answered from what was fetched, and the next one after it too.
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        const ThreadGmailMessages::SharedMessage full = testing::await(messages.fullMessage(record("m1")));
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(full->attachmentParts().size(), 4u);
        ASSERT_TRUE(messages.messages().contains("m1"));
        EXPECT_EQ(messages.messages().at("m1"), full);
    }
    EXPECT_EQ(server.requestCount("messages.get"), 1u);
}

TEST_F(OriginalModeTest, ShowsAFailureAndAsksAgainOnTryAgain) {
    ThreadGmailMessages messages(gmail(), workers);
    messages.loadOriginal(record("gone"), false);
    ASSERT_TRUE(waitForState(messages, "gone", Original::State::failed));
    EXPECT_FALSE(messages.original("gone")->text.empty());
    const std::size_t requests = server.requestCount("messages.get");
    TestMailMessage back;
    back.id = "gone";
    back.threadId = "t1";
    back.labelIds = {"INBOX"};
    back.textBody = "here after all";
    server.putMessage(back);
    messages.loadOriginal(record("gone"), true);
    ASSERT_TRUE(waitForState(messages, "gone", Original::State::loaded));
    EXPECT_GT(server.requestCount("messages.get"), requests);
    EXPECT_NE(messages.original("gone")->text.find("here after all"), std::string::npos);
}

TEST_F(OriginalModeTest, AFailedPrefetchShowsAtOnceThenTryAgainAsks) {
    ThreadGmailMessages messages(gmail(), workers);
    bool failed = false;
    [&]() -> QCoro::Task<> {
        try {
            co_await messages.fullMessage(record("gone"));
        } catch (const std::exception&) {
            failed = true;
        }
    }();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed; }, 60000));
    const std::size_t requests = server.requestCount("messages.get");
    messages.loadOriginal(record("gone"), false);
    ASSERT_TRUE(waitForState(messages, "gone", Original::State::failed));
    EXPECT_EQ(server.requestCount("messages.get"), requests);
    messages.loadOriginal(record("gone"), true);
    ASSERT_TRUE(waitForState(messages, "gone", Original::State::failed));
    EXPECT_EQ(server.requestCount("messages.get"), requests + 1);
}

TEST_F(OriginalModeTest, ClosingTheWindowDuringADownloadEndsQuietly) {
    testing::CapturedLog log;
    server.setDelay(std::chrono::milliseconds(300));
    auto messages = std::make_unique<ThreadGmailMessages>(gmail(), workers);
    messages->loadOriginal(record("m1"), false);
    server.waitForRequests("messages.get");
    messages.reset();
    workers.pool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount("messages.get"), 1u) << "the download ran on to its end";
    EXPECT_EQ(log.lines(), std::vector<std::string>{}) << "a closed window's download reports nothing";

    // The workers and the Gmail client serve the next window as before.
    server.setDelay(std::chrono::milliseconds(0));
    ThreadGmailMessages next(gmail(), workers);
    next.loadOriginal(record("m1"), false);
    EXPECT_TRUE(waitForState(next, "m1", Original::State::loaded));
}

TEST_F(OriginalModeTest, FoldingOrSwitchingModeDuringAnImageDownloadStillFinishesThePage) {
    testing::StateTestFixture state;
    MessageWebProfile web;
    FakeDesktopOpener opener;
    ThreadGmailMessages messages(gmail(), workers);
    MappingRecord mapping;
    mapping.id = "map1";
    auto view = std::make_unique<ThreadMessageView>(
        ThreadMessageView::Services{*state.state, messages, web, opener}, record("m1"), mapping);
    view->setMode(ThreadViewMode::original);
    server.setDelay(std::chrono::milliseconds(300));
    view->setExpanded(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount("attachments.get") >= 1; }, 60000));
    view->setExpanded(false);
    view->setMode(ThreadViewMode::raw);
    view.reset();
    ASSERT_TRUE(waitForState(messages, "m1", Original::State::loaded));
    ASSERT_FALSE(messages.original("m1")->images.empty());
    EXPECT_NE(messages.original("m1")->text.find(pageImageURL(messages.original("m1")->images.front().name)),
              std::string::npos);
}

TEST_F(OriginalModeTest, AFetchWaitsOnGmailOffTheUserActionsLaneAndEndsOnQuit) {
    // Within the HTTP client's 60 s idle time-out: only the quit's stop ends the wait sooner.
    server.setDelay(std::chrono::seconds(40));
    ThreadGmailMessages messages(gmail(), workers);
    messages.loadOriginal(record("m1"), false);
    ASSERT_TRUE(server.waitForRequestsFor("messages.get", 1, std::chrono::seconds(30)));
    EXPECT_EQ(workers.pool().activeThreadCount(), 0) << "the fetch holds a thread of the user actions' lane";
    // Quitting drains the workers while the window still exists.
    workers.drain();
    ASSERT_TRUE(waitForState(messages, "m1", Original::State::failed));
    EXPECT_TRUE(messages.messages().empty());
}

TEST(InlineImageMimeType, AcceptsOnlyPlainImageTypes) {
    EXPECT_EQ(inlineImageMimeType(std::string("IMAGE/JPEG")), "image/jpeg");
    EXPECT_EQ(inlineImageMimeType(std::string("image/svg+xml")), "image/svg+xml");
    EXPECT_EQ(inlineImageMimeType(std::string("image/png\"><script>")), "image/png");
    EXPECT_EQ(inlineImageMimeType(std::string("image/png; name=x")), "image/png");
    EXPECT_EQ(inlineImageMimeType(std::string("text/html")), "image/png");
    EXPECT_EQ(inlineImageMimeType(std::nullopt), "image/png");
}

} // namespace
} // namespace corvane
