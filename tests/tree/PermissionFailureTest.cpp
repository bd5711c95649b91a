// Output folders the user's own permissions close to Corvane. Folder modes bind only an ordinary
// user, so most of these skip as root; CI runs this suite a second time as an unprivileged user.

#include "core/storage/MappingRepository.h"
#include "core/tree/MappingTreeSync.h"
#include "core/tree/TreeFiles.h"
#include "tests/tree/RefusedChmod.h"
#include "tests/tree/TreeWriterFixture.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::readFile;
using testing::writeFile;

bool modesDoNotBindUs() {
    return ::geteuid() == 0;
}
constexpr const char* rootSkip =
    "root passes every permission check; CI runs this suite again as an unprivileged user";

unsigned modeOf(const fs::path& path) {
    struct stat info{};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Gives a folder a mode for as long as it lives and its old mode back after, so the test's
// temporary folder can always be removed.
class FolderMode {
public:
    FolderMode(fs::path folder, unsigned mode) : folder_(std::move(folder)), saved_(modeOf(folder_)) {
        ::chmod(folder_.c_str(), mode);
    }
    ~FolderMode() { ::chmod(folder_.c_str(), saved_); }
    FolderMode(const FolderMode&) = delete;
    FolderMode& operator=(const FolderMode&) = delete;

private:
    fs::path folder_;
    unsigned saved_;
};

std::vector<fs::path> temporaryFilesBelow(const fs::path& root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().starts_with(".corvane-"))
            found.push_back(entry.path());
    }
    return found;
}

class PermissionFailureTest : public testing::TreeWriterTest {};

TEST_F(PermissionFailureTest, UnreadableOutputFolderNeedsAccessAndStaysHealthy) {
    if (modesDoNotBindUs())
        GTEST_SKIP() << rootSkip;
    fs::create_directories(outputRoot);
    MappingTreeSync trees(db.pool(), db.paths, gmail, std::chrono::seconds(1), false);
    // Without read, without search, or with neither: the folder is there but closed to us.
    for (const unsigned mode : {0300u, 0600u, 0000u}) {
        SCOPED_TRACE(mode);
        FolderMode closed(outputRoot, mode);
        EXPECT_EQ(trees.resolveOutputFolder(mapping).kind, MappingTreeSync::OutputFolder::Kind::needsAccess);
    }
    EXPECT_EQ(MappingRepository(db.pool()).fetch(mapping.id)->status, "active")
        << "a closed folder is not a lost one";
    EXPECT_EQ(trees.resolveOutputFolder(mapping).kind, MappingTreeSync::OutputFolder::Kind::available);
}

TEST_F(PermissionFailureTest, UnwritableFoldersFailTheirMessagesAndLoseNothing) {
    if (modesDoNotBindUs())
        GTEST_SKIP() << rootSkip;
    addMessage("m1", "t1", "Kept", 1'700'000'300);
    addMessage("m2", "t2", "Edited", 1'700'000'200);
    ASSERT_THAT(sync().errors, IsEmpty());
    const auto kept = pathOf("m1");
    const auto edited = pathOf("m2");
    const auto keptBytes = readFile(outputRoot / kept);
    const auto editedBytes = readFile(outputRoot / edited);
    writeFile(outputRoot / edited, "my edit");
    addMessage("m3", "t3", "New", 1'700'000'100);

    {
        FolderMode closed(outputRoot / "messages", 0555);
        const auto report = sync();
        EXPECT_THAT(report.written, IsEmpty());
        ASSERT_EQ(report.errors.size(), 2u) << "the edited and the new message fail, the intact one is kept";
        for (const auto& error : report.errors)
            EXPECT_THAT(error, HasSubstr("Permission denied"));
        EXPECT_THAT(report.pruned, IsEmpty());
        EXPECT_EQ(readFile(outputRoot / kept), keptBytes);
        EXPECT_EQ(readFile(outputRoot / edited), "my edit") << "what cannot be replaced stays as it is";
        EXPECT_THAT(temporaryFilesBelow(outputRoot), IsEmpty());
    }
    fs::remove_all(outputRoot / "eml");
    {
        FolderMode closed(outputRoot, 0555);
        EXPECT_EQ(sync().errors.size(), 3u) << "no eml folder can be made in a read-only output folder";
    }

    // Open again, the next write completes the tree.
    EXPECT_THAT(sync().errors, IsEmpty());
    EXPECT_EQ(readFile(outputRoot / edited), editedBytes);
    for (const char* id : {"m1", "m2", "m3"}) {
        EXPECT_TRUE(fs::exists(outputRoot / pathOf(id))) << id;
        EXPECT_TRUE(fs::exists(outputRoot / pathOf(id, "eml"))) << id;
    }
}

TEST_F(PermissionFailureTest, ChangedFileThatCannotBeReadIsWrittenAgain) {
    if (modesDoNotBindUs())
        GTEST_SKIP() << rootSkip;
    addMessage("m1", "t1", "One", 1'700'000'300);
    sync();
    const auto message = pathOf("m1");
    const auto bytes = readFile(outputRoot / message);
    // Only a changed file is read (an unchanged one is known by its size, time and inode).
    writeFile(outputRoot / message, "replaced");
    ::chmod((outputRoot / message).c_str(), 0000);

    const auto report = sync();
    EXPECT_THAT(report.errors, IsEmpty());
    EXPECT_THAT(report.written, Contains(message));
    EXPECT_THAT(report.modified, Contains(message));
    EXPECT_EQ(readFile(outputRoot / message), bytes);
    EXPECT_EQ(modeOf(outputRoot / message), 0444u);
}

TEST_F(PermissionFailureTest, HardeningFailureAfterTheRenameKeepsTheNewContentAndSaysSo) {
    const auto target = outputRoot / "messages" / "a.md";
    fs::create_directories(target.parent_path());
    addMessage("m1", "t1", "One", 1'700'000'300);
    mapping.hardened = true;
    saveMapping();

    std::optional<FileHardeningError> refused;
    TreeSyncReport report;
    const bool ran = testing::runWithChmodRefused(db.directory.path(), [&] {
        try {
            writeFileAtomically("new", target, false);
        } catch (const FileHardeningError& error) {
            refused = error;
        }
        report = sync();
    });
    if (!ran)
        GTEST_SKIP() << "this system does not let a test refuse permission changes";

    ASSERT_TRUE(refused) << "a failed chmod after the rename is an error";
    EXPECT_EQ(refused->path(), target);
    EXPECT_THAT(refused->what(), HasSubstr("couldn’t make “a.md” read-only: Operation not permitted"));
    EXPECT_EQ(readFile(target), "new") << "the new content is in place all the same";
    EXPECT_THAT(temporaryFilesBelow(outputRoot), IsEmpty());

    const auto message = pathOf("m1");
    EXPECT_THAT(report.written, Contains(message));
    EXPECT_THAT(report.errors, Contains(HasSubstr(message + ": Corvane couldn’t make")));
    EXPECT_TRUE(fs::exists(outputRoot / message));
    EXPECT_EQ(manifest().count(message), 1u)
        << "the written file keeps its row, so it is not written every pass";

    const auto again = sync();
    EXPECT_THAT(again.written, IsEmpty());
    EXPECT_THAT(again.errors, IsEmpty());
}

TEST_F(PermissionFailureTest, FileInAReadOnlyFolderIsNotPrunedAndIsRetried) {
    if (modesDoNotBindUs())
        GTEST_SKIP() << rootSkip;
    addMessage("m1", "t1", "One", 1'700'000'300);
    sync();
    const auto eml = pathOf("m1", "eml");
    mapping.includeRawEml = false;

    TreeSyncReport report;
    {
        FolderMode closed(outputRoot / "eml", 0555);
        report = sync();
    }
    EXPECT_THAT(report.pruned, IsEmpty());
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_THAT(report.errors[0], HasSubstr(eml + ": Corvane couldn’t remove this file: Permission denied"));
    EXPECT_TRUE(manifest().contains(eml));
    EXPECT_THAT(report.drift, IsEmpty()) << "a file that keeps its row is still ours";
    EXPECT_EQ(modeOf(outputRoot / eml), 0444u) << "a file that stays is read-only again";

    const auto retried = sync();
    EXPECT_THAT(retried.pruned, Contains(eml));
    EXPECT_FALSE(fs::exists(outputRoot / eml));
}

} // namespace
} // namespace corvane
