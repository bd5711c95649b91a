/*
 * Runs the file helpers of the output tree on real folders: resolving a relative path, listing
 * files without a manifest row, removing empty folders, replacing a file atomically and making one
 * writable. The fixture gives each test an empty root named out inside a temporary directory.
 * Files and folders placed beside that root stand for things the helpers must not reach, whether
 * through a link, a parent path or a wrong starting point.
 */
#include "core/tree/TreeFiles.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Reads the mode with lstat, so a link reports its own bits and not those of its target. The mask
// drops the file type, and a failed lstat reads as 0 because the struct starts zeroed.
mode_t permissions(const fs::path& path) {
    struct stat info{};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class TreeFilesTest : public ::testing::Test {
protected:
    TemporaryDirectory temp;
    fs::path root = temp / "out";
    void SetUp() override { fs::create_directories(root); }
};

TEST_F(TreeFilesTest, ResolveRegularFileRefusesUnsafeOrWrongPaths) {
    writeText(root / "messages" / "a.md", "a");
    writeText(root / ".hidden" / ".b", "b");
    writeText(temp / "outside.txt", "secret");
    fs::create_directories(root / "folder");
    fs::create_symlink(temp / "outside.txt", root / "messages" / "link.md");
    // This link stays inside the root and leads to a real file, yet linked/a.md must be refused: a
    // link is not accepted even as a folder along the way.
    fs::create_symlink(root / "messages", root / "linked");

    EXPECT_EQ(resolveRegularFile("messages/a.md", root), root / "messages" / "a.md");
    EXPECT_EQ(resolveRegularFile(".hidden/.b", root), root / ".hidden" / ".b");
    // Several of these spellings would reach the existing messages/a.md if the system resolved
    // them. They are refused for their form, so that one file has one accepted relative path.
    for (const char* bad : {"../outside.txt", "messages/../messages/a.md", "./messages/a.md",
                            "messages//a.md", "/messages/a.md", "messages/a.md/", "", "messages/link.md",
                            "linked/a.md", "folder", "messages/a.md/x", "missing.md"}) {
        EXPECT_EQ(resolveRegularFile(bad, root), std::nullopt) << bad;
    }
    // The length of 15 covers the 13 characters of messages/a.md, the NUL and the x. A system call
    // would stop at the NUL and find the existing file, so the whole string has to be examined.
    EXPECT_EQ(resolveRegularFile(std::string("messages/a.md\0x", 15), root), std::nullopt);
}

TEST_F(TreeFilesTest, RegularFilesListsOnlyUnownedVisibleFiles) {
    writeText(root / "messages" / "owned.md", "x");
    writeText(root / "messages" / "mine.txt", "x");
    writeText(root / "messages" / ".directory", "x");
    writeText(root / "messages" / ".corvane-1234.tmp", "x");
    // A hidden folder is still walked, so this file is listed, while the .directory file and the
    // leftover temporary above are passed over.
    writeText(root / ".git" / "config", "x");
    writeText(temp / "elsewhere" / "far.txt", "x");
    fs::create_directory_symlink(temp / "elsewhere", root / "link");
    // Neither link shows up in the result: the file link is not listed and the folder link is not
    // entered.
    fs::create_symlink(root / "messages" / "owned.md", root / "alias.md");

    TreeManifest manifest;
    // A file counts as owned when its relative path is a key of the manifest; the content of the
    // record plays no part.
    manifest["messages/owned.md"] = TreeFileRecord{};
    auto files = regularFiles(root, manifest);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".git/config", "messages/mine.txt"}));
    // A root that doesn't exist gives an empty list and no exception.
    EXPECT_TRUE(regularFiles(temp / "missing", manifest).empty());
}

TEST_F(TreeFilesTest, RemoveEmptyFoldersKeepsFoldersHoldingHiddenFiles) {
    fs::create_directories(root / "messages" / "a" / "b");
    fs::create_directories(root / "messages" / "c");
    // Even a hidden file of zero bytes counts as content, so c stays, and with it the folder
    // above.
    writeText(root / "messages" / "c" / ".keep", "");
    removeEmptyFolders(root / "messages");
    EXPECT_FALSE(fs::exists(root / "messages" / "a"));
    EXPECT_TRUE(fs::exists(root / "messages" / "c" / ".keep"));

    fs::create_directories(root / "eml" / "x" / "y");
    removeEmptyFolders(root / "eml");
    // The starting folder goes too once everything below it is gone, but its parent is left alone
    // even if empty.
    EXPECT_FALSE(fs::exists(root / "eml"));
    EXPECT_TRUE(fs::exists(root));
}

TEST_F(TreeFilesTest, RemoveEmptyFoldersNeverFollowsLinks) {
    fs::create_directories(temp / "elsewhere" / "empty");
    fs::create_directories(root / "attachments");
    // The link counts as content of attachments. Following it would delete the empty folder
    // outside the root.
    fs::create_directory_symlink(temp / "elsewhere", root / "attachments" / "link");
    removeEmptyFolders(root / "attachments");
    EXPECT_TRUE(fs::exists(temp / "elsewhere" / "empty"));
    EXPECT_TRUE(fs::is_symlink(root / "attachments" / "link"));
}

TEST_F(TreeFilesTest, PruneEmptyParentsStopsAtTheStopFolder) {
    fs::create_directories(root / "attachments" / "t1");
    // Removing t1 leaves attachments empty, so that goes next. The climb ends at root, which stays
    // although it is now empty as well.
    pruneEmptyParents(root / "attachments" / "t1", root);
    EXPECT_FALSE(fs::exists(root / "attachments"));
    EXPECT_TRUE(fs::exists(root));

    // Starting at the stop folder removes nothing, and neither does starting at a folder that
    // isn't below it, like beside. Without that second rule the climb would never meet its stop
    // folder.
    pruneEmptyParents(root, root);
    EXPECT_TRUE(fs::exists(root));
    fs::create_directories(temp / "beside");
    pruneEmptyParents(temp / "beside", root);
    EXPECT_TRUE(fs::exists(temp / "beside"));

    fs::create_directories(root / "messages" / "sub");
    writeText(root / "messages" / ".hidden", "");
    pruneEmptyParents(root / "messages" / "sub", root);
    EXPECT_FALSE(fs::exists(root / "messages" / "sub"));
    EXPECT_TRUE(fs::exists(root / "messages"));
}

TEST_F(TreeFilesTest, WriteFileAtomicallyReplacesReadOnlyFilesAndLeavesNoTemporary) {
    const auto target = root / "messages" / "new" / "a.md";
    // The folders above the target don't exist yet, so the write has to create them.
    writeFileAtomically("first", target, false);
    EXPECT_EQ(readText(target), "first");
    EXPECT_EQ(permissions(target), 0444);

    // The target is now read-only. Renaming a new file over it needs write permission on the
    // folder, not on the file, so the replacement works without a chmod first.
    writeFileAtomically("second", target, true);
    EXPECT_EQ(readText(target), "second");
    EXPECT_EQ(permissions(target), 0444);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"a.md"});
}

TEST_F(TreeFilesTest, FailedRenameNamesTheTargetAndCleansUp) {
    const auto target = root / "messages" / "a.md";
    // A file cannot be renamed over a folder, so the last step fails even for root, which a test
    // based on permission bits couldn't ensure.
    fs::create_directories(target / "inner");
    try {
        writeFileAtomically("x", target, false);
        FAIL() << "expected a write error";
    } catch (const FileWriteError& error) {
        EXPECT_EQ(error.path(), target);
        EXPECT_NE(error.errorNumber(), 0);
        EXPECT_NE(std::string(error.what()).find("a.md"), std::string::npos);
    }
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(root / "messages")) {
        left.push_back(entry.path());
    }
    // Only the folder in the way remains, so the temporary file was removed on the failure path
    // too.
    EXPECT_EQ(left, std::vector<fs::path>{target});
}

TEST_F(TreeFilesTest, MakeWritableTouchesOnlyRegularFiles) {
    writeText(root / "f", "x");
    fs::permissions(root / "f", fs::perms::owner_read);
    fs::create_directories(root / "d");
    fs::permissions(root / "d", fs::perms::owner_all);
    fs::create_symlink(root / "f", root / "l");

    // A plain chmod follows links and would alter a file that may lie outside the tree, so the
    // target must still be 0400.
    FileHardening::makeWritable(root / "l");
    EXPECT_EQ(permissions(root / "f"), 0400);
    FileHardening::makeWritable(root / "d");
    EXPECT_EQ(permissions(root / "d"), 0700);
    // A missing path is ignored without an exception.
    FileHardening::makeWritable(root / "missing");
    FileHardening::makeWritable(root / "f");
    // The mode goes from 0400 to 0644, so it is set as a whole; adding just the owner's write bit
    // would give 0600.
    EXPECT_EQ(permissions(root / "f"), 0644);
}

} // namespace
} // namespace corvane
