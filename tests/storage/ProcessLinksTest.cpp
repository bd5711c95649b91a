#include "core/storage/AppPresenceLock.h"
#include "core/storage/ChangeNotification.h"
#include "tests/storage/ChildProcess.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class PresenceLockTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory directory;
    StoragePaths paths{directory / "root"};
};

TEST_F(PresenceLockTest, AnotherProcessSeesTheLockOnlyWhileItsHolderRuns) {
    EXPECT_FALSE(AppPresenceLock::isHeld(paths)) << "no locks folder at all";
    {
        testing::ChildProcess holder([&](const auto& next, const auto& report) {
            const bool first = AppPresenceLock::holdForProcessLifetime(paths);
            const bool second = AppPresenceLock::holdForProcessLifetime(paths);
            report(first && second ? 'y' : 'n');
            next();
            return 0;
        });
        ASSERT_EQ(holder.answer(), 'y');
        EXPECT_TRUE(AppPresenceLock::isHeld(paths));
        holder.go();
        EXPECT_EQ(holder.exitCode(), 0);
    }
    EXPECT_FALSE(AppPresenceLock::isHeld(paths));

    // The file the last holder left behind does not keep the next one out.
    ASSERT_TRUE(std::filesystem::exists(AppPresenceLock::url(paths)));
    testing::ChildProcess next(
        [&](const auto&, const auto&) { return AppPresenceLock::holdForProcessLifetime(paths) ? 0 : 1; });
    EXPECT_EQ(next.exitCode(), 0);
}

// Sleeps by asking the parent to go on, so a test can free the lock between two attempts.
class SteppedClock final : public Clock {
public:
    SteppedClock(const std::function<void()>& next, const std::function<void(char)>& report)
        : next_(next), report_(report) {}
    TimePoint now() const override { return TimePoint{}; }
    bool sleepFor(Duration, std::stop_token) override {
        report_('s');
        next_();
        return true;
    }

private:
    std::function<void()> next_;
    std::function<void(char)> report_;
};

TEST_F(PresenceLockTest, StartUpRetriesALockThatIsBrieflyHeld) {
    testing::ChildProcess holder([&](const auto& next, const auto& report) {
        report(AppPresenceLock::holdForProcessLifetime(paths) ? 'y' : 'n');
        next();
        return 0;
    });
    ASSERT_EQ(holder.answer(), 'y');
    testing::ChildProcess starter([&](const auto& next, const auto& report) {
        SteppedClock clock(next, report);
        report(AppPresenceLock::holdForProcessLifetime(paths, clock) ? 'y' : 'n');
        return 0;
    });
    ASSERT_EQ(starter.answer(), 's') << "the first attempt should meet the holder's lock";
    holder.go();
    EXPECT_EQ(holder.exitCode(), 0);
    starter.go();
    EXPECT_EQ(starter.answer(), 'y');
}

TEST_F(PresenceLockTest, GivesUpAfterAboutASecondAndSaysWhy) {
    testing::ChildProcess holder([&](const auto& next, const auto& report) {
        report(AppPresenceLock::holdForProcessLifetime(paths) ? 'y' : 'n');
        next();
        return 0;
    });
    ASSERT_EQ(holder.answer(), 'y');
    testing::ChildProcess starter([&](const auto&, const auto&) {
        testing::ManualClock clock;
        const bool held = AppPresenceLock::holdForProcessLifetime(paths, clock);
        const auto failure = AppPresenceLock::lastFailure();
        const bool explained =
            failure && failure->kind == AppPresenceLock::Failure::Kind::heldElsewhere &&
            failure->description.find(AppPresenceLock::url(paths).string()) != std::string::npos &&
            failure->description.find("another Corvane") != std::string::npos;
        const auto slept = clock.now() - testing::ManualClock().now();
        return !held && explained && slept >= 950ms && slept <= 1050ms ? 0 : 1;
    });
    EXPECT_EQ(starter.exitCode(), 0);
    holder.go();
}

TEST_F(PresenceLockTest, UnwritableLockFolderIsReportedWithItsPath) {
    const auto locks = paths.locksURL();
    std::filesystem::create_directories(locks);
    ::chmod(directory.path().c_str(), 0755);
    ::chmod(paths.root.c_str(), 0755);
    ::chmod(locks.c_str(), 0555);
    testing::ChildProcess starter([&](const auto&, const auto&) {
        // As root every folder is writable; act as an ordinary user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return 2;
        }
        testing::ManualClock clock;
        const bool held = AppPresenceLock::holdForProcessLifetime(paths, clock);
        const auto failure = AppPresenceLock::lastFailure();
        return !held && failure && failure->kind == AppPresenceLock::Failure::Kind::unusable &&
                       failure->description.find(AppPresenceLock::url(paths).string()) != std::string::npos &&
                       !AppPresenceLock::isHeld(paths)
                   ? 0
                   : 1;
    });
    EXPECT_EQ(starter.exitCode(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(locks));
    EXPECT_FALSE(std::filesystem::exists(AppPresenceLock::url(paths)));
}

TEST(PresenceLockFailure, ALockFileThatCannotBeMadeIsToldApartFromARunningCorvaneAtOnce) {
    constexpr int cannotMount = 2;
    const struct {
        const char* name;
        std::function<void(const StoragePaths&)> arrange;
        // Runs in the child before the attempt; false when this process may not make the case.
        std::function<bool(const StoragePaths&)> inChild;
        std::string expectedReason;
    } cases[] = {
        {"a file where the locks folder belongs",
         [](const StoragePaths& paths) { std::ofstream(paths.locksURL()) << "not a folder"; },
         [](const StoragePaths&) { return true; }, "is a file, not a folder"},
        {"a storage root on a disk mounted read-only", [](const StoragePaths&) {},
         [](const StoragePaths& paths) { return testing::bindReadOnly(paths.root); },
         "Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory directory;
        const StoragePaths paths{directory / "root"};
        std::filesystem::create_directories(paths.root);
        c.arrange(paths);
        testing::ChildProcess starter([&](const auto&, const auto&) {
            if (!c.inChild(paths)) {
                return cannotMount;
            }
            testing::ManualClock clock;
            const bool held = AppPresenceLock::holdForProcessLifetime(paths, clock);
            const auto failure = AppPresenceLock::lastFailure();
            const std::string folder = "“" + paths.locksURL().string() + "”";
            return !held && failure && failure->kind == AppPresenceLock::Failure::Kind::unusable &&
                           failure->description.starts_with("Couldn’t create the folder " + folder) &&
                           failure->description.find(c.expectedReason) != std::string::npos &&
                           clock.now() == testing::ManualClock().now()
                       ? 0
                       : 1;
        });
        const int exitCode = starter.exitCode();
        if (exitCode == cannotMount) {
            std::cout << "skipped: " << c.name << ": this process may not mount\n";
            continue;
        }
        EXPECT_EQ(exitCode, 0) << "unusable at once, naming the folder and why";
    }
}

TEST(ChangeNotification, SignalReachesAnObserverInAnotherProcessOncePerPost) {
    testing::TemporaryDirectory directory;
    const auto root = directory / "root";
    const auto elsewhere = directory / "elsewhere";
    EXPECT_EQ(ChangeNotification::name(), "dev.marrowby.Corvane.changed");

    testing::ChildProcess tool([&](const auto& next, const auto& report) {
        for (int round = 0; round < 2; ++round) {
            next();
            ChangeNotification::post(elsewhere);
            ChangeNotification::post(root);
            report('p');
        }
        return 0;
    });

    std::mutex mutex;
    std::condition_variable changed;
    int signals = 0;
    ChangeNotification::Observer observer(root, [&] {
        std::lock_guard lock(mutex);
        ++signals;
        changed.notify_all();
    });
    const auto waitFor = [&](int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return signals >= count; });
    };

    tool.go();
    ASSERT_EQ(tool.answer(), 'p');
    ASSERT_TRUE(waitFor(1));
    tool.go();
    ASSERT_EQ(tool.answer(), 'p');
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(tool.exitCode(), 0);
    std::lock_guard lock(mutex);
    EXPECT_EQ(signals, 2) << "one signal per post, none for the other root";
    EXPECT_TRUE(std::filesystem::exists(ChangeNotification::signalURL(elsewhere)));
}

} // namespace
} // namespace corvane
