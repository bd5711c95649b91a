/*
 * Covers how files written by a sync are taken away again, both by removeOwnedFiles for a whole
 * mapping and by the pruning inside a later sync. Most tests first sync a message, then alter its
 * files, the lock or the file access, and check what is left on disk and in the manifest. Files
 * that are edited, replaced by links or held only in the cloud must survive. The last test checks
 * that a lock error is scrubbed before logging.
 */
#include "core/notify/LogRedaction.h"
#include "core/tree/TreeLockFiles.h"
#include "tests/tree/TreeWriterFixture.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::readFile;
using testing::writeFile;

// Sets or clears the file system's immutable flag on a folder; false when that is not allowed here.
bool setImmutableFlag(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first, so that setting or clearing this one leaves the others as
    // they were.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// The real file system, except that every .eml file reports itself as a cloud placeholder.
TreeFileAccess emlFilesInTheCloud() {
    auto cloud = TreeFileAccess::live();
    // The lambda owns its copy of the live access, because it is called after this function has
    // returned.
    cloud.stat = [live = TreeFileAccess::live()](const fs::path& path) {
        auto facts = live.stat(path);
        // A file that doesn't exist has no facts, and the empty result is passed on as it is.
        if (facts)
            facts->isDataless = path.extension() == ".eml";
        return facts;
    };
    return cloud;
}

class TreeRemovalTest : public testing::TreeWriterTest {
protected:
    // Waits up to one second for the lock, measured on the fixture's clock.
    std::vector<std::string> removeOwned() {
        return TreeSyncWriter::removeOwnedFiles(mapping, outputRoot, db.pool(), db.paths,
                                                std::chrono::seconds(1), TreeFileAccess::live(), clock);
    }
};

TEST_F(TreeRemovalTest, RemovesUnchangedFilesAndKeepsEverythingElse) {
    addMessage("m1", "t1", "Edited", 1'700'000'300, {{"a.pdf", "A", "1"}});
    addMessage("m2", "t2", "Touched", 1'700'000'200);
    sync();
    const auto edited = pathOf("m1");
    const auto touched = pathOf("m2");
    // The sync wrote five files: a message and an .eml for each of the two messages, and one
    // attachment. All but the edited one are expected to go.
    auto expected =
        std::vector<std::string>{"attachments/t1/a.pdf", pathOf("m1", "eml"), pathOf("m2", "eml"), touched};
    std::sort(expected.begin(), expected.end());
    writeFile(outputRoot / edited, "my edit");
    // The new time breaks the stat match, but the bytes still have the recorded digest, so the
    // file counts as unchanged.
    fs::last_write_time(outputRoot / touched,
                        fs::last_write_time(outputRoot / touched) + std::chrono::hours(1));
    writeFile(outputRoot / "attachments" / "t1" / "mine.txt", "mine");

    const auto removed = removeOwned();
    EXPECT_EQ(removed, expected) << "unchanged and merely touched files go, in path order";
    EXPECT_EQ(readFile(outputRoot / edited), "my edit");
    EXPECT_TRUE(fs::exists(outputRoot / "attachments" / "t1" / "mine.txt"));
    EXPECT_FALSE(fs::exists(outputRoot / "eml"));
    // The edited file loses its row although it stays on disk; from here on it belongs to the
    // user.
    EXPECT_TRUE(manifest().empty());
    EXPECT_TRUE(refs().empty());
}

TEST_F(TreeRemovalTest, EmptyManifestTidiesFoldersAndTheEmptiedOutputFolder) {
    // No sync has run, so there are no rows to work through, yet the empty folders must still be
    // tidied away.
    fs::create_directories(outputRoot / "messages" / "deep");
    fs::create_directories(outputRoot / "eml");
    EXPECT_TRUE(removeOwned().empty());
    EXPECT_FALSE(fs::exists(outputRoot));

    fs::create_directories(outputRoot / "attachments");
    writeFile(outputRoot / ".directory", "");
    removeOwned();
    EXPECT_FALSE(fs::exists(outputRoot / "attachments"));
    EXPECT_TRUE(fs::exists(outputRoot / ".directory")) << "a hidden file keeps the output folder";
}

TEST_F(TreeRemovalTest, LinksAndCloudPlaceholdersAreKept) {
    addMessage("m1", "t1", "One", 1'700'000'300);
    sync();
    const auto message = pathOf("m1");
    const auto eml = pathOf("m1", "eml");
    // The message file becomes a link to a copy outside; the .eml a cloud placeholder.
    fs::copy_file(outputRoot / message, db.directory.path() / "copy.md");
    fs::remove(outputRoot / message);
    // The link leads to identical bytes, and a check that follows links would find nothing
    // changed. Removal therefore has to look at the link itself.
    fs::create_symlink(db.directory.path() / "copy.md", outputRoot / message);
    // With matching stat facts a placeholder passes as unchanged without a read. The later time
    // takes that away, so its content can't be confirmed and the file has to stay.
    fs::last_write_time(outputRoot / eml, fs::last_write_time(outputRoot / eml) + std::chrono::hours(1));
    auto cloud = emlFilesInTheCloud();
    const auto removed = TreeSyncWriter::removeOwnedFiles(mapping, outputRoot, db.pool(), db.paths,
                                                          std::chrono::seconds(1), cloud, clock);
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(fs::exists(db.directory.path() / "copy.md"));
    EXPECT_TRUE(fs::exists(outputRoot / eml));
}

TEST_F(TreeRemovalTest, BusyTreeLockTimesOutAndChangesNothing) {
    addMessage("m1", "t1", "One", 1'700'000'300);
    sync();
    // A lock held by this same process is enough to block the removal, which gives up after its
    // one second.
    auto held = acquireTreeLock(mapping.id, db.paths.root, std::chrono::seconds(1), clock);
    EXPECT_THROW(removeOwned(), TreeSyncLockError);
    EXPECT_EQ(manifest().size(), 2u);
}

TEST_F(TreeRemovalTest, FileThatCannotBePrunedKeepsItsRowAndIsRetried) {
    addMessage("m1", "t1", "One", 1'700'000'300);
    sync();
    const auto message = pathOf("m1", "eml");
    // The .eml is no longer wanted, so the next sync tries to prune it.
    mapping.includeRawEml = false;
    // The flag on the folder stops even root from deleting entries in it, which permission bits
    // would not.
    if (!setImmutableFlag(outputRoot / "eml", true)) {
        GTEST_SKIP() << "the immutable flag cannot be set here";
    }
    const auto report = sync();
    // Cleared before the assertions, as one of them can end the test early and the temporary
    // folder could then not be deleted.
    setImmutableFlag(outputRoot / "eml", false);
    EXPECT_THAT(report.pruned, ::testing::IsEmpty());
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_THAT(report.errors[0], HasSubstr(message + ": Corvane couldn’t remove this file"));
    // The row must outlive the failed removal. Without it the next sync would take the file for a
    // stranger's, list it as drift and never try again.
    EXPECT_TRUE(manifest().contains(message));
    EXPECT_THAT(report.drift, ::testing::Not(::testing::Contains(message)));

    const auto retried = sync();
    EXPECT_THAT(retried.pruned, ::testing::Contains(message));
    EXPECT_FALSE(fs::exists(outputRoot / message));
}

TEST_F(TreeRemovalTest, CloudOnlyFilesAreReportedNotRead) {
    addMessage("m1", "t1", "One", 1'700'000'300);
    sync();
    const auto eml = pathOf("m1", "eml");
    fs::last_write_time(outputRoot / eml, fs::last_write_time(outputRoot / eml) + std::chrono::hours(1));
    auto cloud = emlFilesInTheCloud();
    cloud.read = [live = TreeFileAccess::live()](const fs::path& path) -> std::optional<std::string> {
        EXPECT_NE(path.extension(), ".eml") << "a placeholder is never read";
        return live.read(path);
    };
    // Counted after the first sync, so the comparison at the end shows that the second one
    // downloaded no raw message to replace the placeholder.
    const int raw = gmail.rawMessageCalls();
    const auto report = writer(cloud).sync(mapping, outputRoot, now);
    EXPECT_EQ(report.cloudOnly, std::vector<std::string>{eml});
    EXPECT_TRUE(report.written.empty());
    EXPECT_EQ(gmail.rawMessageCalls(), raw);
}

TEST(TreeLogRedactionTest, OutputPathsInLoggedLockErrorsAreScrubbed) {
    const TreeSyncLockError error(
        TreeSyncLockError::OutputFolderTimedOut{"/home/u/Mail/ann.smith@example.com/Receipts", 60});
    // The address is a folder name inside the path, so the path in the message needs scrubbing,
    // while the rest of the wording stays readable in the log.
    const auto logged = LogRedaction::describe(error);
    EXPECT_THAT(logged, ::testing::Not(HasSubstr("ann.smith@example.com")));
    EXPECT_THAT(logged, HasSubstr("was still syncing after 60s"));
}

} // namespace
} // namespace corvane
