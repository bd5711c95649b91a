// Desktop notifications against a stand-in notification server on a private session bus.
#include "app/platform/FreedesktopNotifier.h"

#include "tests/app/platform/NotificationServerStandIn.h"
#include "tests/app/platform/PrivateBus.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QTest>

#include <memory>

namespace corvane {
namespace {

using testing::NotificationServerStandIn;

class FreedesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start"; }

    void serve(QStringList capabilities) {
        server = std::make_unique<NotificationServerStandIn>(bus.connect("server"), capabilities);
        ASSERT_TRUE(server->registered());
        notifier = std::make_unique<FreedesktopNotifier>(bus.connect("client"));
        notifier->setActionHandler(
            [this](const std::string& id, const std::string& action) { invoked.emplace_back(id, action); });
    }
    bool connect() { return QCoro::waitFor(notifier->connectToServer()); }
    std::optional<std::string> post(DesktopNotifier::Request request) {
        return QCoro::waitFor(notifier->post(std::move(request)));
    }

    testing::PrivateBus bus;
    std::unique_ptr<NotificationServerStandIn> server;
    std::unique_ptr<FreedesktopNotifier> notifier;
    std::vector<std::pair<std::string, std::string>> invoked;
};

const DesktopNotifier::Request signedOut{"account:a", "Signed out of a@example.com",
                                         "Its Smart Folders won’t update until you reconnect.", "Reconnect…"};

TEST_F(FreedesktopNotifierTest, PostsWithTheFixAndWithdrawsByTheServersId) {
    serve({"actions", "body"});
    ASSERT_TRUE(connect());
    EXPECT_EQ(post(signedOut), std::nullopt);
    ASSERT_EQ(server->notified.size(), 1u);
    EXPECT_EQ(server->notified[0].summary, "Signed out of a@example.com");
    EXPECT_EQ(server->notified[0].body, "Its Smart Folders won’t update until you reconnect.");
    EXPECT_EQ(server->notified[0].actions,
              (QStringList{"default", "Signed out of a@example.com", "fix", "Reconnect…"}));

    notifier->withdraw({"account:a"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server->closed.empty(); }));
    EXPECT_EQ(server->closed, std::vector<uint>{server->notified[0].id});
}

TEST_F(FreedesktopNotifierTest, AWithdrawalBeforeTheServerAnsweredClosesItWhenItDoes) {
    serve({"actions"});
    ASSERT_TRUE(connect());
    server->holdAnswers = true;
    auto posting = notifier->post(signedOut);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->notified.empty(); }));
    notifier->withdraw({"account:a"});
    server->answerHeld();
    EXPECT_EQ(QCoro::waitFor(std::move(posting)), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server->closed.empty(); }));
    EXPECT_EQ(server->closed, std::vector<uint>{server->notified[0].id});
}

TEST_F(FreedesktopNotifierTest, HearsClicksOnItsOwnNotificationsOnly) {
    serve({"actions"});
    ASSERT_TRUE(connect());
    post(signedOut);
    const uint ours = server->notified[0].id;
    // One sender's signals arrive in order: once ours is heard, the other application's before it
    // was too.
    server->emitActionInvoked(ours + 100, "fix"); // another application's notification
    server->emitActionInvoked(ours, "fix");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !invoked.empty(); }));
    EXPECT_EQ(invoked, (std::vector<std::pair<std::string, std::string>>{{"account:a", "fix"}}));
}

TEST_F(FreedesktopNotifierTest, AServerWithoutActionsGetsNoButtons) {
    serve({"body"});
    ASSERT_TRUE(connect());
    post(signedOut);
    ASSERT_EQ(server->notified.size(), 1u);
    EXPECT_TRUE(server->notified[0].actions.isEmpty());
}

TEST_F(FreedesktopNotifierTest, AServerWithBodyMarkupGetsTheTextEscaped) {
    serve({"body", "body-markup"});
    ASSERT_TRUE(connect());
    post({"error:1", "<b>Work</b> isn’t updating", "Failed: <b>disk</b> & more", std::nullopt});
    ASSERT_EQ(server->notified.size(), 1u);
    EXPECT_EQ(server->notified[0].summary, "<b>Work</b> isn’t updating")
        << "the summary is plain text by protocol";
    EXPECT_EQ(server->notified[0].body, "Failed: &lt;b&gt;disk&lt;/b&gt; &amp; more");
}

TEST_F(FreedesktopNotifierTest, NoServerOrAGarbledOneIsNotGranted) {
    notifier = std::make_unique<FreedesktopNotifier>(bus.connect("client"));
    EXPECT_FALSE(connect());
    EXPECT_FALSE(notifier->unavailableReason().empty());

    serve({"actions"});
    server->answerGarbage = true;
    EXPECT_FALSE(connect());
    EXPECT_NE(notifier->unavailableReason().find("unexpected answer"), std::string::npos);
}

TEST_F(FreedesktopNotifierTest, AGarbledOrVanishedServerMakesAPostFailWithAReason) {
    serve({"actions"});
    ASSERT_TRUE(connect());
    server->answerGarbage = true;
    EXPECT_NE(post(signedOut), std::nullopt);

    server.reset(); // gone mid-session
    const auto failure = post(signedOut);
    ASSERT_NE(failure, std::nullopt);
    notifier->withdraw({"account:a"}); // nothing to close; no crash
}

} // namespace
} // namespace corvane
