#include "core/tree/OutputFolderUsability.h"

#include "tests/storage/ChildProcess.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Reason = OutputFolderUnusableError::Reason;
using testing::TemporaryDirectory;

class OutputFolderUsabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(storageRoot);
        fs::create_directories(temp / "Mail");
        fs::create_symlink(temp / "home", temp / "link");
    }
    std::optional<Reason> reason(const fs::path& candidate) {
        const auto error = OutputFolderUsability::check(candidate, storageRoot);
        return error ? std::optional(error->reason()) : std::nullopt;
    }

    TemporaryDirectory temp;
    fs::path storageRoot = temp / "home" / ".local" / "share" / "corvane";
};

TEST_F(OutputFolderUsabilityTest, TheStorageRootAndFoldersHoldingItAreRefused) {
    const struct {
        fs::path candidate;
        std::optional<Reason> expected;
    } cases[] = {
        {storageRoot, Reason::storageRoot},
        {temp / "link" / ".local" / "share" / "corvane", Reason::storageRoot},
        {storageRoot / ".", Reason::storageRoot},
        {temp / "home", Reason::containsStorageRoot},
        {temp / "link", Reason::containsStorageRoot},
        {temp.path(), Reason::containsStorageRoot},
        {"/", Reason::containsStorageRoot},
        // Beside or below the root is fine: the demo keeps its folder inside it.
        {storageRoot / "Demo Invoices", std::nullopt},
        {temp / "home" / ".local" / "share" / "corvane-mail", std::nullopt},
        {temp / "Mail", std::nullopt},
        {temp / "Mail" / "not yet made", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reason(c.candidate), c.expected) << c.candidate;
    }
    const auto error = OutputFolderUsability::check(temp / "home", storageRoot);
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error->what()).find(storageRoot.string()), std::string::npos) << error->what();
    EXPECT_THROW(OutputFolderUsability::require(storageRoot, storageRoot), OutputFolderUnusableError);
    EXPECT_NO_THROW(OutputFolderUsability::require(temp / "Mail", storageRoot));
}

TEST_F(OutputFolderUsabilityTest, KernelFileSystemsAreRefused) {
    for (const fs::path folder : {"/proc", "/proc/self", "/sys", "/sys/kernel"}) {
        EXPECT_EQ(reason(folder), Reason::virtualFileSystem) << folder;
    }
    const auto error = OutputFolderUsability::check("/proc", storageRoot);
    ASSERT_TRUE(error);
    EXPECT_EQ(
        std::string(error->what()),
        "\u201C/proc\u201D is a system folder (proc), not a place for files. Choose a folder on a disk.");
}

TEST_F(OutputFolderUsabilityTest, ADeadFuseMountIsRefused) {
    constexpr int cannotMount = 2;
    const auto drive = temp / "drive";
    fs::create_directories(drive);
    testing::ChildProcess child([&](const auto&, const auto&) {
        if (!testing::mountDeadFuse(drive)) {
            return cannotMount;
        }
        int failures = 0;
        for (const fs::path& candidate : {drive, drive / "Mail", drive / "Mail" / "not yet made"}) {
            const auto error = OutputFolderUsability::check(candidate, storageRoot);
            const std::string expected = "Corvane can\u2019t reach \u201C" + candidate.string() +
                                         "\u201D: Transport endpoint is not connected. If it is on a network "
                                         "or FUSE drive, mount it again; otherwise choose another folder.";
            if (!error || error->reason() != Reason::unreachable || error->what() != expected) {
                std::fprintf(stderr, "%s: %s\n", candidate.c_str(), error ? error->what() : "accepted");
                ++failures;
            }
        }
        return failures == 0 ? 0 : 1;
    });
    const int exitCode = child.exitCode();
    if (exitCode == cannotMount) {
        GTEST_SKIP() << "this process may not mount a FUSE file system";
    }
    EXPECT_EQ(exitCode, 0) << "a folder on the dead mount was taken (see above)";
}

TEST(VirtualFileSystemTypeTest, TheDeepestMountDecides) {
    const std::string mountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                  "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
                                  "24 22 0:22 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n"
                                  "25 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=4096k\n"
                                  "26 25 0:23 / /dev/shm rw,nosuid shared:3 - tmpfs tmpfs rw\n"
                                  "27 24 0:24 / /sys/fs/cgroup rw shared:8 - cgroup2 cgroup2 rw\n"
                                  "28 22 0:25 / /media/my\\040disk rw shared:9 - vfat /dev/sdb1 rw\n"
                                  "29 22 0:26 / /home rw shared:10 - ext4 /dev/sda2 rw\n"
                                  "30 28 0:27 / /media/my\\040disk/proc rw - proc proc rw\n";
    const struct {
        fs::path folder;
        std::optional<std::string> type;
    } cases[] = {
        {"/", std::nullopt},
        {"/home/ann/Mail", std::nullopt},
        {"/proc", "proc"},
        {"/proc/1/cwd", "proc"},
        {"/processes", std::nullopt},
        {"/sys/class", "sysfs"},
        {"/sys/fs/cgroup/user", "cgroup2"},
        {"/dev", "devtmpfs"},
        {"/dev/mapper", "devtmpfs"},
        {"/dev/shm/x", std::nullopt},
        {"/media/my disk/Mail", std::nullopt},
        {"/media/my disk/proc/self", "proc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputFolderUsability::virtualFileSystemType(c.folder, mountInfo), c.type) << c.folder;
    }
}

TEST_F(OutputFolderUsabilityTest, UnwritableFoldersAreRefused) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes to any folder";
    }
    const auto locked = temp / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    EXPECT_EQ(reason(locked), Reason::notWritable);
    EXPECT_EQ(reason(locked / "new"), Reason::notWritable) << "a new folder is made in its parent";
    const auto error = OutputFolderUsability::check(locked, storageRoot);
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()),
              "Corvane can\u2019t write to \u201C" + locked.string() +
                  "\u201D: check the folder\u2019s permissions, or choose another "
                  "folder.");
    ::chmod(locked.c_str(), 0755);
}

} // namespace
} // namespace corvane
