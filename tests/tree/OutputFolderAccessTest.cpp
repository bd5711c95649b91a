#include "core/tree/OutputFolderAccess.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Probe = OutputFolderAccess::Probe;

Bytes bytesOf(const std::string& text) {
    const auto* begin = reinterpret_cast<const std::byte*>(text.data());
    return Bytes(begin, begin + text.size());
}

TEST(OutputFolderAccessTest, LinuxBookmarksAreThePlainPathWithoutScope) {
    testing::TemporaryDirectory temp;
    const auto folder = temp / "out";
    fs::create_directories(folder);

    const auto plain = OutputFolderAccess::open(folder.string(), std::nullopt);
    EXPECT_EQ(plain.url(), folder);
    EXPECT_FALSE(plain.hasSecurityScope());
    EXPECT_FALSE(plain.bookmarkIsStale());
    plain.stopAccessing();

    const auto bookmark = plain.freshBookmark();
    ASSERT_TRUE(bookmark);
    const auto reopened = OutputFolderAccess::open((temp / "old").string(), bookmark);
    EXPECT_EQ(reopened.url(), folder) << "a bookmark leads to its folder, not to the stored path";

    const auto unresolved = OutputFolderAccess::open(folder.string(), bytesOf("not a path"));
    EXPECT_EQ(unresolved.url(), folder);
    EXPECT_FALSE(unresolved.hasSecurityScope());
    EXPECT_FALSE(OutputFolderAccess::isSandboxed());
}

TEST(OutputFolderAccessTest, ProbeTellsFoldersFromEverythingElse) {
    testing::TemporaryDirectory temp;
    fs::create_directories(temp / "dir");
    std::ofstream(temp / "file") << "x";
    EXPECT_EQ(OutputFolderAccess::probe((temp / "dir").string()), Probe::directory);
    EXPECT_EQ(OutputFolderAccess::probe((temp / "missing").string()), Probe::absent);
    EXPECT_EQ(OutputFolderAccess::probe((temp / "file").string()), Probe::absent);
    EXPECT_EQ(OutputFolderAccess::probe((temp / "file" / "below").string()), Probe::absent);
    if (::geteuid() != 0) {
        fs::permissions(temp / "dir", fs::perms::none);
        EXPECT_EQ(OutputFolderAccess::probe((temp / "dir").string()), Probe::denied);
        fs::permissions(temp / "dir", fs::perms::owner_all);
    }
    fs::permissions(temp / "dir", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(OutputFolderAccess::probe((temp / "dir").string()), Probe::directory);
}

} // namespace
} // namespace corvane
