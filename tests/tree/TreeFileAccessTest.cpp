/*
 * Checks how TreeFileAccess::check judges a file on disk against its manifest row. The fixture
 * writes one file and a row with the digest of its content, and recordStat copies the file's
 * current stat facts into that row. Each test then disturbs the file, the row, or the stat and
 * read functions of a copied access object before it calls check. Without recordStat the row has
 * no facts to match, so a readable file is judged by its digest.
 */
#include "core/tree/TreeFileAccess.h"

#include "core/platform/Sha256Hex.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Kind = TreeFileCheck::Kind;

class TreeFileCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(path) << "content";
        row.contentHash = sha256Hex("content");
    }
    // Call this before disturbing the file, because the later difference from these facts is what
    // check has to notice. The file must exist, as the stat result is dereferenced untested.
    void recordStat() {
        const auto facts = *live.stat(path);
        row.fileSize = facts.size;
        row.fileModifiedNs = facts.modificationTimeNanoseconds;
        row.fileInode = static_cast<std::int64_t>(facts.inode);
    }

    testing::TemporaryDirectory temp;
    fs::path path = temp / "a.md";
    TreeFileRecord row;
    TreeFileAccess live = TreeFileAccess::live();
};

TEST_F(TreeFileCheckTest, StatMatchIsUnchangedWithoutReading) {
    recordStat();
    auto access = live;
    int reads = 0;
    // The counting wrapper forwards to the real read, so a count of zero shows that the stat facts
    // alone decided.
    access.read = [&](const fs::path& p) {
        ++reads;
        return live.read(p);
    };
    EXPECT_EQ(access.check(path, &row).kind, Kind::unchanged);
    EXPECT_EQ(reads, 0);
}

TEST_F(TreeFileCheckTest, SameBytesWithNewFactsIsRestat) {
    recordStat();
    // Five seconds more breaks the stat match while the bytes, and so the digest, stay the same.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    const auto check = live.check(path, &row);
    ASSERT_EQ(check.kind, Kind::restat);
    EXPECT_EQ(check.stat, live.stat(path));

    // A copy with the same bytes under a new inode.
    fs::remove(path);
    std::ofstream(path) << "content";
    EXPECT_EQ(live.check(path, &row).kind, Kind::restat);
    // A row written without stat facts is hashed.
    row.fileSize.reset();
    EXPECT_EQ(live.check(path, &row).kind, Kind::restat);
}

TEST_F(TreeFileCheckTest, ChangedMissingAndUnownedFiles) {
    std::ofstream(path) << "edited";
    EXPECT_EQ(live.check(path, &row).kind, Kind::modified);
    // With no row there is no digest to compare, so a file that exists counts as modified.
    EXPECT_EQ(live.check(path, nullptr).kind, Kind::modified);
    EXPECT_EQ(live.check(temp / "missing", &row).kind, Kind::missing);
    fs::create_directory(temp / "folder");
    EXPECT_EQ(live.check(temp / "folder", &row).kind, Kind::missing);
    auto unreadable = live;
    // The row has no stat facts, so check needs the bytes; a read that yields nothing is reported
    // like an absent file.
    unreadable.read = [](const fs::path&) { return std::optional<std::string>(); };
    EXPECT_EQ(unreadable.check(path, &row).kind, Kind::missing);
}

TEST_F(TreeFileCheckTest, SymbolicLinkIsCheckedAsItsTarget) {
    recordStat();
    fs::create_symlink(path, temp / "link.md");
    EXPECT_EQ(live.check(temp / "link.md", &row).kind, Kind::unchanged);
}

TEST_F(TreeFileCheckTest, DatalessPlaceholdersAreNeverRead) {
    recordStat();
    auto cloud = live;
    cloud.stat = [&](const fs::path& p) {
        auto facts = live.stat(p);
        facts->isDataless = true;
        return facts;
    };
    cloud.read = [](const fs::path&) -> std::optional<std::string> {
        ADD_FAILURE() << "read a placeholder";
        return "";
    };
    EXPECT_EQ(cloud.check(path, &row).kind, Kind::unchanged);
    // The file holds 7 bytes, so a recorded size of 1 breaks the match. Only the bytes could
    // settle it now, and check answers cloudOnly instead of reading them.
    row.fileSize = 1;
    EXPECT_EQ(cloud.check(path, &row).kind, Kind::cloudOnly);
}

} // namespace
} // namespace corvane
