#include "app/platform/XdgAutostartEntry.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Status = AutostartEntry::Status;

std::string contents(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class XdgAutostartEntryTest : public ::testing::Test {
protected:
    XdgAutostartEntry entry(std::optional<fs::path> executable = fs::path("/opt/corvane/corvane-desktop")) {
        return XdgAutostartEntry(configHome, std::move(executable), "dev.marrowby.Corvane");
    }
    fs::path entryPath() const { return configHome / "autostart/dev.marrowby.Corvane.desktop"; }

    testing::TemporaryDirectory folder;
    fs::path configHome = folder / "config";
};

TEST_F(XdgAutostartEntryTest, EnablingWritesTheEntryAndDisablingRemovesIt) {
    auto login = entry();
    EXPECT_EQ(login.status(), Status::notRegistered);
    login.registerEntry();
    EXPECT_EQ(login.status(), Status::enabled);
    const std::string text = contents(entryPath());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/corvane/corvane-desktop\" --autostart\n"), std::string::npos) << text;
    login.unregisterEntry();
    EXPECT_EQ(login.status(), Status::notRegistered);
    EXPECT_FALSE(fs::exists(entryPath()));
    login.unregisterEntry();
}

TEST_F(XdgAutostartEntryTest, QuotesTheExecutableByTheDesktopEntryRules) {
    struct Case {
        const char* path;
        const char* exec;
    };
    const std::vector<Case> cases = {
        {"/home/ada/My Apps/corvane", R"(Exec="/home/ada/My Apps/corvane" --autostart)"},
        {"/home/ada/100%/corvane", R"(Exec="/home/ada/100%%/corvane" --autostart)"},
        {"/home/ada/$x`y\"z/corvane", R"(Exec="/home/ada/\\$x\\`y\\"z/corvane" --autostart)"},
        {"/home/ada/back\\slash/corvane", R"(Exec="/home/ada/back\\\\slash/corvane" --autostart)"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.path);
        entry(fs::path(each.path)).registerEntry();
        EXPECT_NE(contents(entryPath()).find(std::string("\n") + each.exec + "\n"), std::string::npos)
            << contents(entryPath());
    }
}

TEST_F(XdgAutostartEntryTest, HiddenOrUnknownExecutableReadsAsNotEnabled) {
    fs::create_directories(entryPath().parent_path());
    std::ofstream(entryPath()) << "# mine\n[Desktop Entry]\nType=Application\nExec=corvane\nHidden=true\n";
    EXPECT_EQ(entry().status(), Status::notRegistered);
    entry().registerEntry();
    EXPECT_EQ(entry().status(), Status::enabled);
    EXPECT_EQ(entry(std::nullopt).status(), Status::notFound);
    EXPECT_THROW(entry(std::nullopt).registerEntry(), AutostartEntry::Error);
}

TEST_F(XdgAutostartEntryTest, AFileThatIsNoDesktopEntryIsLeftAlone) {
    fs::create_directories(entryPath().parent_path());
    std::ofstream(entryPath()) << "just some notes\n";
    auto login = entry();
    EXPECT_EQ(login.status(), Status::notRegistered);
    try {
        login.registerEntry();
        FAIL() << "registered over the user's file";
    } catch (const AutostartEntry::Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  entryPath().string() +
                      " is not an autostart entry. Move it away to let Corvane start at login.");
    }
    login.unregisterEntry();
    EXPECT_EQ(contents(entryPath()), "just some notes\n");
}

TEST_F(XdgAutostartEntryTest, AnAutostartFolderThatIsAFileFailsWithTheReason) {
    fs::create_directories(configHome);
    std::ofstream(configHome / "autostart") << "not a folder";
    try {
        entry().registerEntry();
        FAIL() << "registered without a folder";
    } catch (const AutostartEntry::Error& error) {
        EXPECT_TRUE(std::string(error.what())
                        .starts_with("Couldn’t create " + (configHome / "autostart").string() + ": "))
            << error.what();
    }
    EXPECT_EQ(entry().status(), Status::notRegistered);
    EXPECT_EQ(contents(configHome / "autostart"), "not a folder");
}

TEST_F(XdgAutostartEntryTest, AnUnwritableFolderFailsWithTheReason) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    fs::create_directories(entryPath().parent_path());
    fs::permissions(entryPath().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    try {
        entry().registerEntry();
        FAIL() << "wrote into a read-only folder";
    } catch (const AutostartEntry::Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Couldn’t write " + entryPath().string() +
                      ": Permission denied. Check that the folder can be written.");
    }
    EXPECT_EQ(entry().status(), Status::notRegistered);
    fs::permissions(entryPath().parent_path(), fs::perms::owner_all);
}

} // namespace
} // namespace corvane
