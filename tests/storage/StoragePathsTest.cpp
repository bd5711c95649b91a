/*
 * Checks where the application keeps its data and how folder and file names are derived from that
 * root. The resolution tests pass in the environment, the home folder and the existence check, so
 * they depend on no real folder. Most compare the chosen root together with the source it came
 * from, as a path alone does not tell which rule won. The last test works on a real temporary
 * directory.
 */
#include "core/storage/StoragePaths.h"

#include "tests/support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Source = StorageLocation::Source;

const fs::path home = "/home/u";

TEST(StorageLocation, ResolutionRule) {
    struct Case {
        const char* name;
        Environment environment;
        std::optional<fs::path> applicationSupport;
        StorageLocation expected;
    };
    // The leading tilde stands for the home passed in, so ~/Mail/../Store becomes
    // /home/u/Mail/../Store and then /home/u/Store. CORVANE_HOME is taken as the root itself,
    // while the other sources get an application folder appended. An empty CORVANE_HOME or a
    // relative XDG_DATA_HOME counts as unset.
    const std::vector<Case> cases = {
        {"home variable, tilde and dot-dot",
         {{"CORVANE_HOME", "~/Mail/../Store"}},
         "/U/Library/Application Support",
         {"/home/u/Store", Source::environment}},
        {"home variable, trailing slash and dot",
         {{"CORVANE_HOME", "/srv/./corvane/"}},
         std::nullopt,
         {"/srv/corvane", Source::environment}},
        {"home variable wins over XDG",
         {{"CORVANE_HOME", "/x"}, {"XDG_DATA_HOME", "/data"}},
         std::nullopt,
         {"/x", Source::environment}},
        {"empty home variable is ignored",
         {{"CORVANE_HOME", ""}},
         "/U/Library/Application Support",
         {"/U/Library/Application Support/Corvane", Source::applicationSupport}},
        {"absolute XDG data home",
         {{"XDG_DATA_HOME", "/data"}},
         std::nullopt,
         {"/data/corvane", Source::dataHome}},
        {"relative XDG data home",
         {{"XDG_DATA_HOME", "data"}},
         std::nullopt,
         {"/home/u/.local/share/corvane", Source::dataHome}},
        {"nothing set", {}, std::nullopt, {"/home/u/.local/share/corvane", Source::dataHome}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StorageLocation::resolve(c.environment, home, c.applicationSupport), c.expected) << c.name;
    }
    // With no home argument, HOME from the given environment is the base.
    EXPECT_EQ(StorageLocation::resolve({{"HOME", "/h"}}),
              (StorageLocation{"/h/.local/share/corvane", Source::dataHome}))
        << "the process's own resolution uses its HOME";
}

TEST(StorageLocation, HeadlessPrefersTheApplicationsContainerOverTheDataHome) {
    const fs::path container =
        "/home/u/Library/Containers/dev.marrowby.Corvane/Data/Library/Application Support/Corvane";
    EXPECT_EQ(StorageLocation::appStorageRoot(home, {}), container);
    // The predicates replace the look at the file system, so both outcomes can be tested without
    // creating the container.
    const auto exists = [](const fs::path&) { return true; };
    const auto missing = [](const fs::path&) { return false; };
    EXPECT_EQ(StorageLocation::resolveHeadless({}, home, exists), (StorageLocation{container, Source::app}));
    EXPECT_EQ(StorageLocation::resolveHeadless({}, home, missing).source, Source::dataHome);
    EXPECT_EQ(StorageLocation::resolveHeadless({{"CORVANE_HOME", "/x"}}, home, exists).source,
              Source::environment);
}

TEST(CorvaneConstants, BundleIdentifierRule) {
    // One trailing .cli is removed, so .cli.cli keeps the first of the two. A missing identifier
    // or one with a foreign prefix falls back to the default.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {"dev.marrowby.Corvane.cli", "dev.marrowby.Corvane"},
        {"dev.marrowby.Corvane.beta", "dev.marrowby.Corvane.beta"},
        {"dev.marrowby.Corvane.cli.cli", "dev.marrowby.Corvane.cli"},
        {"com.example.Other", "dev.marrowby.Corvane"},
        {std::nullopt, "dev.marrowby.Corvane"},
    };
    for (const auto& [candidate, expected] : cases) {
        EXPECT_EQ(CorvaneConstants::bundleIdentifier(candidate), expected) << candidate.value_or("(none)");
    }
    EXPECT_EQ(CorvaneConstants::bundleIdentifier(), "dev.marrowby.Corvane");
}

TEST(StoragePaths, DerivedPathsUseSafeComponents) {
    const StoragePaths paths{"/r"};
    EXPECT_EQ(paths.databaseURL(), "/r/metadata.sqlite");
    EXPECT_EQ(paths.tokenStoreURL(), "/r/config/oauth_tokens.json");
    // A slash in an id becomes a dash, so it cannot add a folder level, and an empty id gets a
    // fixed name that keeps the path depth the same.
    EXPECT_EQ(paths.blobDirectory("a/b", ""), "/r/blobs/a-b/message");
    EXPECT_EQ(paths.rawMessageURL("", "m1"), "/r/blobs/account/m1/raw.eml");
}

TEST(StoragePaths, CreatesPrivateFoldersAndNamesTheOneThatCannotBeMade) {
    testing::TemporaryDirectory directory;
    const StoragePaths paths{directory / "deep" / "root"};
    paths.ensureExists();
    // The second call must accept the folders the first one made.
    paths.ensureExists();
    for (const fs::path& folder : {paths.root, paths.root.parent_path(), paths.blobsURL(), paths.logsURL(),
                                   paths.configURL(), paths.ensureBlobDirectory("a", "m")}) {
        struct stat info{};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        // The mask drops the file type bits; 0700 leaves access to the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }

    const fs::path blocker = directory / "file";
    std::ofstream(blocker) << "keep me";
    // A regular file cannot have children, so creating the root has to fail, and the error must
    // name that path while the file keeps its content.
    const StoragePaths blocked{blocker / "root"};
    try {
        blocked.ensureExists();
        FAIL() << "created a folder under a file";
    } catch (const StorageError& error) {
        EXPECT_THAT(error.what(), HasSubstr((blocker / "root").string()));
    }
    std::ifstream stream(blocker);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), "keep me");
}

} // namespace
} // namespace corvane
