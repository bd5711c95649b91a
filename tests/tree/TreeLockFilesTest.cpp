/*
 * Tests the lock files that keep two syncs off the same Smart Folder or output folder. Contention
 * comes from a forked child that holds the file, or from a second attempt in this process, which
 * counts as busy too. Waiting goes through a Clock, so the tests use a ManualClock and check the
 * sleeps it recorded. The later tests call acquireLockFile with a LockFileTable of their own, to
 * control how files are opened and to count the descriptors it keeps.
 */
#include "core/tree/TreeLockFiles.h"

#include "core/base/CancellationError.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ManualClock;
using testing::TemporaryDirectory;

// A clock that runs a hook on every wait, so a test can change the world between attempts.
class HookedClock final : public Clock {
public:
    // Receives the number of waits so far, starting at 1, and runs before the inner clock's wait.
    std::function<void(int)> onSleep;
    TimePoint now() const override { return inner.now(); }
    bool sleepFor(Duration duration, std::stop_token stop) override {
        ++sleeps;
        if (onSleep)
            onSleep(sleeps);
        return inner.sleepFor(duration, stop);
    }
    ManualClock inner;
    int sleeps = 0;
};

// Holds an exclusive lock on a file from a child process until told to let go.
class OtherProcessLock {
public:
    explicit OtherProcessLock(const fs::path& path) {
        int ready[2];
        int release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        // The child leaves through _exit, so no destructors or test reporting run a second time in
        // it.
        child_ = ::fork();
        if (child_ == 0) {
            // The child opens the file itself, so the lock belongs to a descriptor the parent
            // doesn't have, and it ends when the child exits.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
            ::flock(fd, LOCK_EX);
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd_ = release[1];
        char byte = 0;
        // Blocks until the child reports that it has the lock. Without this the test could reach
        // the file first and find it free.
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
    }
    // Can be called twice: the descriptor is set to -1 after the first call, so the destructor
    // does nothing after an explicit release. Waiting for the child to exit guarantees that the
    // lock is gone on return.
    void release() {
        if (releaseFd_ >= 0) {
            char byte = 1;
            (void)!::write(releaseFd_, &byte, 1);
            ::close(releaseFd_);
            releaseFd_ = -1;
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
    }
    ~OtherProcessLock() { release(); }

private:
    pid_t child_ = -1;
    int releaseFd_ = -1;
};

class TreeLockFilesTest : public ::testing::Test {
protected:
    TemporaryDirectory temp;
    fs::path storage = temp / "storage";
    ManualClock clock;
};

TEST_F(TreeLockFilesTest, WaitsForAnotherProcessAndTakesTheLockOnceReleased) {
    // Opening with O_CREAT makes the lock file but not its folder, and the child opens it before
    // any acquire call could create the folder.
    fs::create_directories(storage / "locks");
    OtherProcessLock other(storage / "locks" / treeLockName("m1"));
    HookedClock hooked;
    hooked.onSleep = [&](int sleeps) {
        // The first three attempts find the file locked. The child lets go during the third wait,
        // so the fourth attempt succeeds after three sleeps of 100 ms.
        if (sleeps == 3)
            other.release();
    };
    auto held = acquireTreeLock("m1", storage, 60s, hooked);
    EXPECT_EQ(hooked.sleeps, 3);
    EXPECT_EQ(hooked.inner.sleeps(), (std::vector<Clock::Duration>(3, 100ms)));
}

TEST_F(TreeLockFilesTest, LockHeldElsewhereTimesOutWithItsMessage) {
    fs::create_directories(storage / "locks");
    OtherProcessLock other(storage / "locks" / treeLockName("m1"));
    try {
        // A limit of 2.9 s allows 29 waits of 100 ms, while the message and the error value carry
        // whole seconds, cut down to 2.
        acquireTreeLock("m1", storage, 2.9s, clock);
        FAIL() << "expected a time-out";
    } catch (const TreeSyncLockError& error) {
        EXPECT_STREQ(error.what(),
                     "Another sync of this Smart Folder (perhaps by the corvane command) was still "
                     "running after 2s. Try again once it finishes.");
        EXPECT_EQ(error.error(), TreeSyncLockError::Case(TreeSyncLockError::TimedOut{"m1", 2}));
    }
    EXPECT_EQ(clock.sleeps().size(), 29u) << "attempts every 100 ms until the deadline";
}

TEST_F(TreeLockFilesTest, ThisProcessCannotTakeItsOwnLockTwice) {
    auto first = acquireTreeLock("m1", storage, 60s, clock);
    EXPECT_THROW(acquireTreeLock("m1", storage, 0s, clock), TreeSyncLockError);
    EXPECT_TRUE(clock.sleeps().empty()) << "a time-out of 0 makes one attempt only";
    // After the release a single attempt is enough, so the refusal above came from the held lock
    // alone.
    first.release();
    EXPECT_NO_THROW(acquireTreeLock("m1", storage, 0s, clock));
}

TEST_F(TreeLockFilesTest, FolderLockIsSharedBySpellingsAndNamesThePathAsPassed) {
    fs::create_directories(temp / "out");
    fs::create_symlink(temp / "out", temp / "alias");
    // The link and the trailing dot resolve to the same folder, so both spellings must give one
    // lock name; otherwise two syncs could write there at once.
    EXPECT_EQ(folderLockName(temp / "out"), folderLockName(temp / "alias" / "."));
    auto held = acquireFolderLock(temp / "out", storage, 60s, clock);
    try {
        acquireFolderLock(temp / "alias", storage, 60s, clock);
        FAIL() << "expected a time-out";
    } catch (const TreeSyncLockError& error) {
        EXPECT_EQ(std::string(error.what()), "Another Smart Folder writing to " + (temp / "alias").string() +
                                                 " was still syncing after 60s. Try again once it finishes.");
    }
}

TEST_F(TreeLockFilesTest, CancellationEndsTheWait) {
    auto held = acquireTreeLock("m1", storage, 60s, clock);
    std::stop_source stop;
    // The stop is requested before the wait starts, so the result doesn't depend on timing. As the
    // lock is taken, the call has to end with a cancellation and not run into its time-out.
    stop.request_stop();
    EXPECT_THROW(acquireTreeLock("m1", storage, 60s, clock, stop.get_token()), CancellationError);
}

TEST_F(TreeLockFilesTest, TransientOpenFailuresAreAbsorbedThreeTimes) {
    int failures = 0;
    int errorNumber = EACCES;
    // Stands in for the real open: it fails as many times as failures says, with the chosen errno,
    // then opens the file. Both variables are captured by reference, so each part below sets its
    // own case.
    LockFileTable table([&](const std::string& path) {
        if (failures > 0) {
            --failures;
            errno = errorNumber;
            return -1;
        }
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    });
    // The caller supplies the time-out error in advance; acquireLockFile throws it if the deadline
    // passes.
    const TreeSyncLockError timeout(TreeSyncLockError::TimedOut{"m", 60});

    // Three refusals are retried and the fourth open succeeds. One more, as set below, is reported
    // with its path and errno.
    failures = 3;
    EXPECT_NO_THROW(acquireLockFile("a.lock", storage, 60s, timeout, table, clock, {}));

    failures = 4;
    try {
        acquireLockFile("b.lock", storage, 60s, timeout, table, clock, {});
        FAIL() << "expected cannotOpen";
    } catch (const TreeSyncLockError& error) {
        const auto path = (storage / "locks" / "b.lock").string();
        EXPECT_EQ(error.error(), TreeSyncLockError::Case(TreeSyncLockError::CannotOpen{path, EACCES}));
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open tree sync lock file at " + path + ": Permission denied (errno 13).");
    }

    // A read-only file system is not treated as passing trouble: a single failure throws at once,
    // with no sleep added.
    failures = 1;
    errorNumber = EROFS;
    const auto sleepsBefore = clock.sleeps().size();
    EXPECT_THROW(acquireLockFile("c.lock", storage, 60s, timeout, table, clock, {}), TreeSyncLockError);
    EXPECT_EQ(clock.sleeps().size(), sleepsBefore);
}

TEST_F(TreeLockFilesTest, DeletedLocksFolderIsRecreatedAndStaleDescriptorReplaced) {
    LockFileTable table;
    const TreeSyncLockError timeout(TreeSyncLockError::TimedOut{"m", 0});
    // Releasing leaves the descriptor open in the table. Once the folder is deleted, it refers to
    // a file that no longer has a name.
    acquireLockFile("a.lock", storage, 0s, timeout, table, clock, {}).release();
    fs::remove_all(storage / "locks");

    // Locking the old descriptor would succeed but protect nothing, since another process would
    // create and lock a new file at the same path.
    auto held = acquireLockFile("a.lock", storage, 0s, timeout, table, clock, {});
    EXPECT_TRUE(fs::exists(storage / "locks" / "a.lock"));
    // The new file is the one locked: another open of it cannot take the lock.
    const int fd = ::open((storage / "locks" / "a.lock").c_str(), O_RDWR);
    // Each open has its own flock ownership, so this attempt conflicts even within one process.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(TreeLockFilesTest, IdleDescriptorsAreClosedPastThirtyTwo) {
    LockFileTable table;
    const TreeSyncLockError timeout(TreeSyncLockError::TimedOut{"m", 0});
    // Must stay in scope: a released lock would count as idle and be closed with the others.
    auto kept = acquireLockFile("kept.lock", storage, 0s, timeout, table, clock, {});
    for (int i = 0; i < 31; ++i) {
        acquireLockFile("idle" + std::to_string(i) + ".lock", storage, 0s, timeout, table, clock, {})
            .release();
    }
    EXPECT_EQ(table.openEntryCount(), 32u);
    // One kept and 31 idle entries make 32, which is still allowed. This entry is the 33rd, so all
    // 31 idle ones are closed and only the two held locks remain.
    auto last = acquireLockFile("last.lock", storage, 0s, timeout, table, clock, {});
    EXPECT_EQ(table.openEntryCount(), 2u);
    EXPECT_FALSE(table.tryLock(kept.path())) << "held locks stay held";
    // Unlocking a path the table doesn't know does nothing.
    table.unlock("never-seen");
}

} // namespace
} // namespace corvane
