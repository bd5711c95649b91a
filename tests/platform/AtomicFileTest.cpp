/*
 * Tests replacing a file through a temporary one that is then renamed onto the target, using real
 * files in a temporary directory. Success is judged by content, mode and the names left behind;
 * failure by the step and path carried in the error, and by what stayed untouched.
 */
#include "core/platform/AtomicFile.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Binary mode returns the bytes as stored, without newline translation.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted because directory iteration has no fixed order. Dotted names are included, so a leftover
// temporary file would show up.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacesTheTargetWithTheTemporaryFilesMode) {
    testing::TemporaryDirectory directory;
    const auto target = directory / "secret";
    atomicFile::replace("first", target, directory / ".secret.1.tmp", 0600);
    atomicFile::replace("second", target, directory / ".secret.2.tmp", 0600);

    EXPECT_EQ(readText(target), "second");
    struct stat info{};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits and leaves only the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"secret"});
}

// The temporary name must be free, since the file is created only if it does not exist; that gives
// EEXIST in the write step. In the second part writing works and the rename fails.
TEST(AtomicFile, FailuresNameTheirStepAndLeaveEverythingElseAlone) {
    testing::TemporaryDirectory directory;
    const auto target = directory / "a.md";
    std::ofstream(target) << "old";
    // Someone else's file under the temporary name is neither used nor removed.
    std::ofstream(directory / "taken.tmp") << "theirs";
    try {
        atomicFile::replace("new", target, directory / "taken.tmp", 0644);
        FAIL() << "wrote through an existing file";
    } catch (const AtomicFileError& error) {
        EXPECT_EQ(error.step(), AtomicFileError::Step::write);
        EXPECT_EQ(error.path1(), directory / "taken.tmp");
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    EXPECT_EQ(readText(target), "old");
    EXPECT_EQ(readText(directory / "taken.tmp"), "theirs");

    const auto folderInTheWay = directory / "folder";
    // The inner folder makes this one non-empty, so a rename cannot replace it.
    fs::create_directories(folderInTheWay / "inner");
    try {
        atomicFile::replace("new", folderInTheWay, directory / "fresh.tmp", 0644);
        FAIL() << "renamed over a folder";
    } catch (const AtomicFileError& error) {
        EXPECT_EQ(error.step(), AtomicFileError::Step::rename);
        EXPECT_EQ(error.path1(), folderInTheWay);
        // Systems may report different codes for this, so any non-zero value is accepted.
        EXPECT_NE(error.code().value(), 0);
    }
    // "fresh.tmp" is missing from the names: a temporary file the call created itself is removed
    // when the rename fails.
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"a.md", "folder", "taken.tmp"}));
}

} // namespace
} // namespace corvane
