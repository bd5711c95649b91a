#include "app/platform/LocalSocketSingleInstance.h"

#include "tests/app/support/StateTestFixture.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>

namespace corvane::testing {
namespace {

using Claim = SingleInstance::Claim;

// A later launch runs in another process; here it runs on a thread of its own, so that this
// thread's event loop can answer it.
Claim claimFromAnotherThread(const std::filesystem::path& root, std::chrono::milliseconds timeout) {
    Claim result = Claim::failed;
    std::unique_ptr<QThread> thread(
        QThread::create([&] { result = LocalSocketSingleInstance(root, timeout).claim(); }));
    thread->start();
    EXPECT_TRUE(waitUntil([&] { return thread->isFinished(); }));
    thread->wait();
    return result;
}

TEST(LocalSocketSingleInstance, TheFirstClaimListensAndALaterOneHandsOver) {
    TemporaryDirectory folder;
    LocalSocketSingleInstance first(folder.path() / "root");
    ASSERT_EQ(first.claim(), Claim::primary) << first.failureDescription().toStdString();
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    EXPECT_EQ(claimFromAnotherThread(folder.path() / "root", std::chrono::milliseconds(3000)),
              Claim::handedOver);
    EXPECT_EQ(activations.count(), 1);

    // Another storage root is another Corvane.
    LocalSocketSingleInstance other(folder.path() / "other");
    EXPECT_EQ(other.claim(), Claim::primary);
    EXPECT_NE(other.socketPath(), first.socketPath());
}

TEST(LocalSocketSingleInstance, AnythingButTheCommandIsIgnored) {
    TemporaryDirectory folder;
    LocalSocketSingleInstance first(folder.path() / "root");
    ASSERT_EQ(first.claim(), Claim::primary);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    for (const QByteArray& junk : {QByteArray("open everything\n"), QByteArray(4096, 'x')}) {
        QLocalSocket peer;
        peer.connectToServer(first.socketPath());
        ASSERT_TRUE(peer.waitForConnected(1000));
        peer.write(junk);
        peer.flush();
        waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; },
                  std::chrono::milliseconds(1000));
    }
    EXPECT_EQ(activations.count(), 0);
}

TEST(LocalSocketSingleInstance, ARunningCopyThatNeverAnswersFailsTheClaimWithThePath) {
    TemporaryDirectory folder;
    const auto root = folder.path() / "root";
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(LocalSocketSingleInstance::socketPath(root)));

    LocalSocketSingleInstance later(root, std::chrono::milliseconds(200));
    EXPECT_EQ(later.claim(), Claim::failed);
    EXPECT_TRUE(later.failureDescription().contains(later.socketPath()))
        << later.failureDescription().toStdString();
}

} // namespace
} // namespace corvane::testing
