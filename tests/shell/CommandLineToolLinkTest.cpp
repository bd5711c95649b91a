/*
 * Works on real files and symlinks in a temporary folder and checks how the link's state is read
 * and how install, uninstall and relink act on it. Each test first places something at the link
 * path, or removes the folders above it, and then looks at both the reported state and the file
 * system. The common thread is ownership: a link is replaced or removed only under set conditions,
 * and an item that is not a link stays untouched.
 */
#include "core/shell/CommandLineToolLink.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using State = CommandLineToolLink::State;

class CommandLineToolLinkTest : public ::testing::Test {
protected:
    // Prepares an executable tool and an empty bin folder but no link, so a test starts from
    // notInstalled.
    void SetUp() override {
        fs::create_directories(tool.parent_path());
        std::ofstream(tool) << "#!/bin/sh\n";
        fs::permissions(tool, fs::perms::owner_all);
        fs::create_directories(bin);
    }

    static void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    // Must stay first, because the paths below are derived from it during construction.
    testing::TemporaryDirectory folder;
    fs::path home = folder / "home";
    fs::path bin = home / ".local/bin";
    fs::path app = folder / "App";
    fs::path tool = app / "libexec/corvane";
    CommandLineToolLink link{tool, bin};
};

TEST_F(CommandLineToolLinkTest, ReadsTheStateOfWhatIsAtTheLinkPath) {
    const fs::path other = folder / "other-corvane";
    writeFile(other, "other");
    // Leads to the tool in two hops; the state goes by the link's direct target, so this does not
    // count as installed.
    fs::create_symlink(tool, folder / "hop");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        State expected;
    };
    // The relative link starts in home/.local/bin, so three ".." steps reach the temporary folder,
    // and App/libexec/corvane follows from there. In the "." and ".." case the folder x does not
    // exist, so the target has to be compared as path text and not looked up on disk.
    const std::vector<Case> cases = {
        {"nothing there", [] {}, State::notInstalled},
        {"absolute link to the tool", [&] { fs::create_symlink(tool, link.linkURL()); }, State::installed},
        {"relative link climbing out of the bin folder",
         [&] { fs::create_symlink("../../../App/libexec/corvane", link.linkURL()); }, State::installed},
        {"link with . and .. inside",
         [&] { fs::create_symlink(app / "libexec/./x/../corvane", link.linkURL()); }, State::installed},
        {"link through a second symlink", [&] { fs::create_symlink(folder / "hop", link.linkURL()); },
         State::notInstalled},
        {"dangling link", [&] { fs::create_symlink(folder / "gone", link.linkURL()); }, State::notInstalled},
        {"link to another program", [&] { fs::create_symlink(other, link.linkURL()); }, State::notInstalled},
        {"regular file", [&] { writeFile(link.linkURL(), "mine"); }, State::occupied},
        {"folder", [&] { fs::create_directory(link.linkURL()); }, State::occupied},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Clears whatever the previous case left; on a symlink this removes the link and not its
        // target.
        fs::remove_all(link.linkURL());
        each.prepare();
        EXPECT_EQ(link.state(), each.expected);
    }
}

TEST_F(CommandLineToolLinkTest, InstallReplacesStaleLinksWithADirectOne) {
    for (const fs::path& stale : {folder / "hop", folder / "gone"}) {
        SCOPED_TRACE(stale.string());
        // The second round would otherwise fail, since create_symlink throws when the name is
        // taken.
        fs::remove_all(folder / "hop");
        fs::create_symlink(tool, folder / "hop");
        fs::remove_all(link.linkURL());
        fs::create_symlink(stale, link.linkURL());
        ASSERT_EQ(link.state(), State::notInstalled);
        link.install();
        EXPECT_EQ(link.state(), State::installed);
        // read_symlink returns the stored target without following it, which proves the new link
        // no longer goes through the hop.
        EXPECT_EQ(fs::read_symlink(link.linkURL()), tool);
    }
}

TEST_F(CommandLineToolLinkTest, NeverTouchesAnItemThatIsNoLink) {
    writeFile(link.linkURL(), "my own script");
    link.install();
    link.uninstall();
    EXPECT_FALSE(link.relinkIfInside(app));
    EXPECT_EQ(link.state(), State::occupied);
    std::ifstream kept(link.linkURL());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "my own script");
}

TEST_F(CommandLineToolLinkTest, InstallCreatesTheMissingFoldersAndUninstallRemovesOnlyTheLink) {
    // Takes .local and bin away together, so install has to create both levels.
    fs::remove_all(home / ".local");
    EXPECT_EQ(link.state(), State::notInstalled);
    link.install();
    EXPECT_EQ(link.state(), State::installed);
    link.uninstall();
    EXPECT_EQ(link.state(), State::notInstalled);
    // symlink_status does not follow links, so even a dangling leftover would be noticed here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link.linkURL())));
    EXPECT_TRUE(fs::is_regular_file(tool));
}

TEST_F(CommandLineToolLinkTest, UninstallLeavesALinkToSomethingElse) {
    fs::create_symlink(folder / "elsewhere", link.linkURL());
    link.uninstall();
    EXPECT_TRUE(fs::is_symlink(link.linkURL()));
}

TEST_F(CommandLineToolLinkTest, RelinksOnlyLinksInsideTheGivenFolder) {
    fs::create_symlink(app / "old/corvane", link.linkURL());
    // "Ap" is a text prefix of "App" but not its parent folder, so the comparison has to go by
    // whole path components.
    EXPECT_FALSE(link.relinkIfInside(folder / "Ap"));
    EXPECT_TRUE(fs::is_symlink(link.linkURL()));
    EXPECT_EQ(link.state(), State::notInstalled);

    fs::remove(link.linkURL());
    // The same trap the other way round: "App" is a prefix of "AppOld".
    fs::create_symlink(folder / "AppOld/libexec/corvane", link.linkURL());
    EXPECT_FALSE(link.relinkIfInside(app));
    EXPECT_EQ(fs::read_symlink(link.linkURL()), folder / "AppOld/libexec/corvane");

    fs::remove(link.linkURL());
    fs::create_symlink(app / "old/corvane", link.linkURL());
    EXPECT_TRUE(link.relinkIfInside(app));
    EXPECT_EQ(link.state(), State::installed);
    // The link now points at the tool, which is also inside the app folder, yet nothing changes
    // and the result is false.
    EXPECT_FALSE(link.relinkIfInside(app));
}

TEST_F(CommandLineToolLinkTest, WithoutAToolNothingIsLookedAtOrDone) {
    const CommandLineToolLink none{std::nullopt, bin};
    // Inside the app folder, so it would be relinked if there were a tool to link to.
    fs::create_symlink(app / "old/corvane", none.linkURL());
    EXPECT_EQ(none.state(), State::unavailable);
    none.install();
    none.uninstall();
    EXPECT_FALSE(none.relinkIfInside(app));
    EXPECT_EQ(fs::read_symlink(none.linkURL()), app / "old/corvane");
}

TEST_F(CommandLineToolLinkTest, ABinFolderThatIsAFileFailsInstallWithTheFileSystemsError) {
    fs::remove_all(home / ".local");
    fs::create_directories(home);
    writeFile(home / ".local", "not a folder");
    const CommandLineToolLink blocked{tool, home / ".local/bin"};
    // Looking below a plain file reads as nothing installed; only install reports the obstacle.
    EXPECT_EQ(blocked.state(), State::notInstalled);
    EXPECT_THROW(blocked.install(), fs::filesystem_error);
    std::ifstream kept(home / ".local");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a folder");
}

} // namespace
} // namespace corvane
