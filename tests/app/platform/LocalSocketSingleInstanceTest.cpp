#include "app/platform/LocalSocketSingleInstance.h"

#include "tests/app/support/StateTestFixture.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

namespace corvane::testing {
namespace {

using Claim = SingleInstance::Claim;

// Each "process" of these tests takes the root's presence lock on a descriptor of its own, as
// separate programs do (the real lock is one per process, and these run in one).
class OwnPresenceLock {
public:
    ~OwnPresenceLock() {
        for (const int descriptor : descriptors_) {
            ::close(descriptor);
        }
    }
    LocalSocketSingleInstance::PresenceLock lock() {
        using Presence = LocalSocketSingleInstance::Presence;
        return [this](const std::filesystem::path& root, QString& failure) {
            std::filesystem::create_directories(root / "locks");
            const int descriptor =
                ::open((root / "locks" / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (descriptor < 0) {
                failure = "no lock file";
                return Presence::unusable;
            }
            if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
                ::close(descriptor);
                failure = "held elsewhere";
                return Presence::heldElsewhere;
            }
            std::lock_guard guard(mutex_);
            descriptors_.push_back(descriptor);
            return Presence::held;
        };
    }

private:
    std::mutex mutex_;
    std::vector<int> descriptors_;
};

// A later launch runs in another process; here it runs on a thread of its own, so that this
// thread's event loop can answer it.
Claim claimFromAnotherThread(const std::filesystem::path& root, std::chrono::milliseconds timeout,
                             OwnPresenceLock& locks) {
    Claim result = Claim::failed;
    std::unique_ptr<QThread> thread(
        QThread::create([&] { result = LocalSocketSingleInstance(root, timeout, locks.lock()).claim(); }));
    thread->start();
    EXPECT_TRUE(waitUntil([&] { return thread->isFinished(); }));
    thread->wait();
    return result;
}

TEST(LocalSocketSingleInstance, TheFirstClaimListensAndALaterOneHandsOver) {
    TemporaryDirectory folder;
    OwnPresenceLock locks;
    LocalSocketSingleInstance first(folder.path() / "root", std::chrono::milliseconds(3000), locks.lock());
    ASSERT_EQ(first.claim(), Claim::primary) << first.failureDescription().toStdString();
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    EXPECT_EQ(claimFromAnotherThread(folder.path() / "root", std::chrono::milliseconds(3000), locks),
              Claim::handedOver);
    EXPECT_EQ(activations.count(), 1);
    // The same root through a link, with another runtime folder: the same Corvane.
    std::filesystem::create_directory_symlink(folder.path() / "root", folder.path() / "link");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.path().string()));
    EXPECT_EQ(claimFromAnotherThread(folder.path() / "link", std::chrono::milliseconds(3000), locks),
              Claim::handedOver);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(activations.count(), 2);

    // Another storage root is another Corvane.
    LocalSocketSingleInstance other(folder.path() / "other", std::chrono::milliseconds(3000), locks.lock());
    EXPECT_EQ(other.claim(), Claim::primary);
    EXPECT_NE(other.socketPath(), first.socketPath());
}

TEST(LocalSocketSingleInstance, AnythingButTheCommandIsIgnored) {
    TemporaryDirectory folder;
    OwnPresenceLock locks;
    LocalSocketSingleInstance first(folder.path() / "root", std::chrono::milliseconds(3000), locks.lock());
    ASSERT_EQ(first.claim(), Claim::primary);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    for (const QByteArray& junk : {QByteArray("open everything\n"), QByteArray(4096, 'x')}) {
        QLocalSocket peer;
        peer.connectToServer(first.socketPath());
        ASSERT_TRUE(peer.waitForConnected(60000));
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
    // A program that holds the root's lock and listens, but never answers.
    OwnPresenceLock locks;
    QString failure;
    ASSERT_EQ(locks.lock()(LocalSocketSingleInstance::canonicalRoot(root), failure),
              LocalSocketSingleInstance::Presence::held);
    QLocalServer mute;
    ASSERT_TRUE(mute.listen(LocalSocketSingleInstance::socketPath(root)));

    LocalSocketSingleInstance later(root, std::chrono::milliseconds(200), locks.lock());
    EXPECT_EQ(later.claim(), Claim::failed);
    EXPECT_TRUE(later.failureDescription().contains(later.socketPath()))
        << later.failureDescription().toStdString();
}

// The process's own lock (never taken in this suite) on roots where no lock file can be made:
// no program can be running there, so the claim fails at once, saying what to do.
TEST(LocalSocketSingleInstance, ALockFileThatCannotBeMadeIsNoRunningCopy) {
    const struct {
        const char* name;
        bool asOrdinaryUser;
        std::function<void(const std::filesystem::path& root)> arrange;
        QString reason;
    } cases[] = {
        {"a file where the locks folder belongs", false,
         [](const std::filesystem::path& root) { std::ofstream(root / "locks") << "not a folder"; },
         "is a file, not a folder"},
        // Root may write to any folder.
        {"a root without write permission", true,
         [](const std::filesystem::path& root) { ::chmod(root.c_str(), 0555); }, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asOrdinaryUser && ::geteuid() == 0) {
            continue;
        }
        TemporaryDirectory folder;
        const auto root = LocalSocketSingleInstance::canonicalRoot(folder.path() / "root");
        std::filesystem::create_directories(root);
        c.arrange(root);
        LocalSocketSingleInstance launch(root, std::chrono::milliseconds(2000));
        EXPECT_EQ(launch.claim(), Claim::failed);
        const QString failure = launch.failureDescription();
        EXPECT_TRUE(failure.startsWith("Corvane can\u2019t write to its storage folder \u201C" +
                                       QString::fromStdString(root.string()) + "\u201D."))
            << failure.toStdString();
        EXPECT_TRUE(failure.contains(c.reason)) << failure.toStdString();
        EXPECT_TRUE(failure.endsWith("or set CORVANE_HOME to a folder Corvane can write to, then start "
                                     "Corvane again."))
            << failure.toStdString();
        EXPECT_FALSE(failure.contains("already running")) << failure.toStdString();
        ::chmod(root.c_str(), 0755);
    }
}

} // namespace
} // namespace corvane::testing
