#include "core/summarize/SummarizerScriptInstaller.h"

#include "core/summarize/SummarizerScript.h"
#include "tests/summarize/ScriptsFolderFixture.h"
#include "tests/summarize/SummarizeTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvane {
namespace {

namespace Installer = SummarizerScriptInstaller;
using testing::fileText;

SummarizePresetRecord preset(std::string id, std::string name, std::string command) {
    return {std::move(id), std::move(name), "prompt", std::move(command), 100, 10, 1};
}

unsigned mode(const std::filesystem::path& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class SummarizerScriptInstallerTest : public testing::ScriptsFolderFixture {
protected:
    std::vector<SummarizePresetRecord> presets{preset("p1", "Daily", "cat {promptFile}"),
                                               preset("p2", "Weekly", "wc -l")};
};

TEST(SummarizerScriptInstallerLocationTest, ScriptsFolderFollowsTheEnvironment) {
    EXPECT_EQ(Installer::scriptsFolder({{"CORVANE_SCRIPTS_DIR", "/x/scripts/"}, {"XDG_DATA_HOME", "/data"}}),
              std::filesystem::path("/x/scripts/"));
    EXPECT_EQ(Installer::scriptsFolder({{"CORVANE_SCRIPTS_DIR", "relative"}, {"XDG_DATA_HOME", "/data"}}),
              std::filesystem::path("/data/corvane-scripts"));
    EXPECT_EQ(Installer::scriptsFolder({{"XDG_DATA_HOME", "not/absolute"}}),
              StorageLocation::userHomeDirectory() / ".local/share/corvane-scripts");
}

TEST_F(SummarizerScriptInstallerTest, InstallsAndKeepsTheScriptCurrent) {
    EXPECT_EQ(Installer::scriptURL(), folder / "summarize.sh");
    EXPECT_EQ(Installer::state(presets), SummarizerScriptState::notInstalled);

    EXPECT_EQ(Installer::install(folder, presets), SummarizerScriptState::installed);
    const auto script = folder / "summarize.sh";
    EXPECT_EQ(fileText(script), Installer::scriptText(presets));
    EXPECT_EQ(fileText(script),
              SummarizerScript::render({{"p1", "Daily", "cat {promptFile}"}, {"p2", "Weekly", "wc -l"}},
                                       SummarizerScript::checkSyntax));
    EXPECT_EQ(mode(script), 0755u);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_TRUE(logged("summariser: installed summarize.sh in " + folder.string()));

    // Any change the script reflects makes it outdated; a refresh rewrites it.
    presets[1].runnerCommand = "wc -c";
    EXPECT_EQ(Installer::state(presets), SummarizerScriptState::outdated);
    EXPECT_EQ(Installer::refreshIfOutdated(presets), SummarizerScriptState::installed);
    EXPECT_NE(fileText(script).find("wc -c"), std::string::npos);
    EXPECT_TRUE(logged("summariser: rewrote summarize.sh for the current presets"));

    std::swap(presets[0], presets[1]);
    EXPECT_EQ(Installer::state(presets), SummarizerScriptState::outdated);
    // Fields the script does not hold change nothing.
    std::swap(presets[0], presets[1]);
    presets[0].prompt = "another prompt";
    presets[0].batchSize = 3;
    EXPECT_EQ(Installer::state(presets), SummarizerScriptState::installed);

    // A deleted script is never brought back by a refresh.
    std::filesystem::remove(script);
    presets[0].name = "Renamed";
    EXPECT_EQ(Installer::refreshIfOutdated(presets), SummarizerScriptState::notInstalled);
    EXPECT_FALSE(std::filesystem::exists(script));
}

TEST_F(SummarizerScriptInstallerTest, CanonicallyEquivalentTextIsCurrent) {
    const std::vector<SummarizePresetRecord> composed{preset("p", "Caf\u00E9", "cat")};
    const std::vector<SummarizePresetRecord> decomposed{preset("p", "Cafe\u0301", "cat")};
    Installer::install(folder, decomposed);
    EXPECT_EQ(Installer::state(composed), SummarizerScriptState::installed);

    testing::writeText(folder / "summarize.sh", "\xff\xfe not text");
    EXPECT_EQ(Installer::state(composed), SummarizerScriptState::notInstalled);
}

TEST_F(SummarizerScriptInstallerTest, OnlyTheScriptsFolderIsAccepted) {
    const auto other = directory / "elsewhere";
    std::filesystem::create_directory(other);
    const auto error =
        testing::thrownBy<Installer::InstallError>([&] { Installer::install(other, presets); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Installer::InstallError::Kind::wrongFolder);
    EXPECT_EQ(std::string(error->what()), "The summariser script must be installed in " + folder.string() +
                                              ", not " + other.string() + ".");
    EXPECT_FALSE(std::filesystem::exists(other / "summarize.sh"));

    // The same folder through a symbolic link is the scripts folder.
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory_symlink(folder, directory / "link");
    EXPECT_EQ(Installer::install(directory / "link", presets), SummarizerScriptState::installed);
}

} // namespace
} // namespace corvane
