/*
 * Installs, repairs and removes the link to the command-line tool inside a temporary folder, and
 * checks the state, the texts shown and the log lines after each step. The link belongs to the
 * installer only if it points at the tool or into the tool's own folder; other links and regular
 * files in its place must survive. A failed attempt leaves an error message that stands until the
 * next attempt begins.
 */
#include "app/state/CommandLineToolInstaller.h"

#include "tests/app/support/LogCapture.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using State = CommandLineToolLink::State;

class CommandLineToolInstallerTest : public ::testing::Test {
protected:
    // The tool has to be a real file with execute permission to count as usable. The bin folder is
    // deliberately not made here, so a first install has to create it.
    void SetUp() override {
        fs::create_directories(tool.parent_path());
        std::ofstream(tool) << "#!/bin/sh\n";
        fs::permissions(tool, fs::perms::owner_all);
    }

    CommandLineToolPlaces places() const { return {.tool = tool, .binDirectory = bin}; }

    testing::LogCapture log;
    testing::TemporaryDirectory folder;
    // Built from folder, which therefore has to be declared above it, as it is for bin.
    fs::path tool = folder / "opt/corvane/bin/corvane";
    fs::path bin = folder / "home/.local/bin";
};

TEST_F(CommandLineToolInstallerTest, InstallAndRemoveReportTheirOutcome) {
    CommandLineToolInstaller installer(places());
    EXPECT_EQ(installer.state(), State::notInstalled);
    EXPECT_EQ(statusText(installer.state()), "Use Corvane from a terminal with the corvane command.");
    installer.install();
    EXPECT_EQ(installer.state(), State::installed);
    EXPECT_EQ(statusText(installer.state()), "Installed. Type corvane in a terminal to get started.");
    EXPECT_TRUE(log.contains("cli: linked " + (bin / "corvane").string() + " -> " + tool.string()));
    installer.remove();
    EXPECT_EQ(installer.state(), State::notInstalled);
    EXPECT_TRUE(log.contains("cli: removed " + (bin / "corvane").string()));
    EXPECT_FALSE(installer.errorMessage());
}

TEST_F(CommandLineToolInstallerTest, ABinFolderThatCannotBeMadeShowsTheFileSystemsReason) {
    fs::create_directories(folder / "home");
    // A regular file where a parent folder belongs makes creating the bin folder fail with "Not a
    // directory", whoever runs the test, whereas a permission would not stop root.
    std::ofstream(folder / "home/.local") << "a file";
    CommandLineToolInstaller installer(places());
    installer.install();
    ASSERT_TRUE(installer.errorMessage());
    EXPECT_TRUE(installer.errorMessage()->starts_with("Could not install the command: Not a directory"))
        << *installer.errorMessage();
    EXPECT_EQ(installer.state(), State::notInstalled);
    EXPECT_TRUE(
        log.lines().back().starts_with("cli: install at " + (bin / "corvane").string() + " failed: "));
    // The failed attempt must not clear the way by deleting the file it ran into.
    EXPECT_TRUE(fs::is_regular_file(folder / "home/.local"));

    // Until the next attempt starts.
    fs::remove(folder / "home/.local");
    installer.install();
    EXPECT_FALSE(installer.errorMessage());
    EXPECT_EQ(installer.state(), State::installed);
}

TEST_F(CommandLineToolInstallerTest, OnlyAnExecutableFileCountsAsTheTool) {
    // A usable path comes back unchanged and the rest give an empty optional, which the installer
    // below takes to mean that there is no tool.
    EXPECT_EQ(CommandLineToolPlaces::usableTool(tool), tool);
    EXPECT_FALSE(CommandLineToolPlaces::usableTool(tool.parent_path())) << "a folder";
    EXPECT_FALSE(CommandLineToolPlaces::usableTool(folder / "missing"));
    EXPECT_FALSE(CommandLineToolPlaces::usableTool(""));
    fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(CommandLineToolPlaces::usableTool(tool)) << "not executable";

    CommandLineToolInstaller none(
        {.tool = CommandLineToolPlaces::usableTool(tool.parent_path()), .binDirectory = bin});
    EXPECT_EQ(none.state(), State::unavailable);
    EXPECT_EQ(statusText(none.state()), "Not included in this build.");
    none.install();
    // Without a tool, install does nothing at all: not even the folder for the link is made.
    EXPECT_FALSE(fs::exists(bin));
}

TEST_F(CommandLineToolInstallerTest, LaunchRepairsOnlyALinkIntoTheToolsOwnFolder) {
    fs::create_directories(bin);
    // The old target does not exist, so the link dangles. It is still repaired, because what
    // counts is that it points into the tool's folder.
    fs::create_symlink(tool.parent_path() / "corvane-old", bin / "corvane");
    CommandLineToolInstaller::relinkIfNeeded(places());
    EXPECT_EQ(fs::read_symlink(bin / "corvane"), tool);
    EXPECT_TRUE(log.contains("cli: re-linked " + (bin / "corvane").string() + " -> " + tool.string()));

    fs::remove(bin / "corvane");
    // This link dangles too but points outside the tool's folder, so it is somebody else's and has
    // to keep its target.
    fs::create_symlink(folder / "elsewhere/corvane", bin / "corvane");
    CommandLineToolInstaller::relinkIfNeeded(places());
    EXPECT_EQ(fs::read_symlink(bin / "corvane"), folder / "elsewhere/corvane");
}

TEST_F(CommandLineToolInstallerTest, ARegularFileIsAnotherCommandAndStaysUntouched) {
    fs::create_directories(bin);
    std::ofstream(bin / "corvane") << "mine";
    CommandLineToolInstaller installer(places());
    EXPECT_EQ(installer.state(), State::occupied);
    EXPECT_EQ(statusText(installer.state()), "Another corvane command is already installed.");
    // Both calls leave the occupied place alone and set no error: the state already tells the user
    // why nothing happens.
    installer.install();
    installer.remove();
    EXPECT_TRUE(fs::is_regular_file(bin / "corvane"));
    EXPECT_FALSE(installer.errorMessage());
}

} // namespace
} // namespace corvane
