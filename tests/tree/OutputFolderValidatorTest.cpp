#include "core/tree/OutputFolderValidator.h"

#include "core/platform/VolumeCaseSensitivity.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

class ComparisonKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp / "real" / "b");
        fs::create_symlink(temp / "real", temp / "link");
        root = fs::canonical(temp.path());
    }
    TemporaryDirectory temp;
    fs::path root;
};

TEST_F(ComparisonKeyTest, PathsNamingOneFolderShareAKey) {
    const auto key = OutputFolderValidator::comparisonKey(temp / "real" / "b");
    EXPECT_EQ(key, (root / "real" / "b").string());
    EXPECT_EQ(OutputFolderValidator::comparisonKey(temp / "link" / "b"), key);
    EXPECT_EQ(OutputFolderValidator::comparisonKey(temp / "real" / "x" / ".." / "b" / "."), key);
    EXPECT_EQ(OutputFolderValidator::comparisonKey(fs::path(temp / "real" / "b").string() + "/"), key);
}

TEST_F(ComparisonKeyTest, MissingFolderKeepsResolvedParentPlusItsNames) {
    EXPECT_EQ(OutputFolderValidator::comparisonKey(temp / "link" / "new" / "deeper"),
              (root / "real" / "new" / "deeper").string());
}

TEST_F(ComparisonKeyTest, DecomposedAndPrecomposedNamesMatch) {
    EXPECT_EQ(OutputFolderValidator::comparisonKey(temp / "Cafe\xCC\x81"),
              OutputFolderValidator::comparisonKey(temp / "Caf\xC3\xA9"));
}

TEST_F(ComparisonKeyTest, LetterCaseFollowsTheVolume) {
    ASSERT_EQ(volumeSupportsCaseSensitiveNames(root), std::optional<bool>(true))
        << "the temporary folder is expected on a case-keeping file system";
    EXPECT_NE(OutputFolderValidator::comparisonKey(temp / "Mail"),
              OutputFolderValidator::comparisonKey(temp / "mail"));
    EXPECT_EQ(OutputFolderValidator::comparisonKey(temp / "Mail"), (root / "Mail").string());
}

TEST_F(ComparisonKeyTest, CaseFoldingVolumesGiveLowerCaseKeys) {
    const auto folds = [](const fs::path&) { return std::optional<bool>(false); };
    const auto unknown = [](const fs::path&) { return std::optional<bool>(); };
    const auto key = OutputFolderValidator::comparisonKey(temp / "Mail" / "\xC3\x89T\xC3\x89", folds);
    EXPECT_EQ(key, OutputFolderValidator::comparisonKey(temp / "mail" / "E\xCC\x81t\xC3\xA9", folds));
    EXPECT_EQ(key, OutputFolderValidator::comparisonKey(temp / "MAIL" / "\xC3\xA9t\xC3\xA9", unknown))
        << "an unanswered query counts as case-insensitive";
    EXPECT_EQ(key, OutputFolderValidator::comparisonKey(root / "mail" / "\xC3\xA9t\xC3\xA9", folds));
    EXPECT_EQ(key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
}

TEST_F(ComparisonKeyTest, RelationsOfNestedAndSiblingFolders) {
    const auto b = temp / "real" / "b";
    EXPECT_EQ(OutputFolderValidator::relation(b, temp / "link" / "b"), OutputFolderRelation::same);
    EXPECT_EQ(OutputFolderValidator::relation(b / "c", b), OutputFolderRelation::inside);
    EXPECT_EQ(OutputFolderValidator::relation(b, b / "c"), OutputFolderRelation::contains);
    EXPECT_EQ(OutputFolderValidator::relation(temp / "real" / "bc", b), std::nullopt);
    EXPECT_EQ(OutputFolderValidator::relation(b, temp / "real" / "bc"), std::nullopt);
    EXPECT_EQ(OutputFolderValidator::relationOfKeys("/a/b", "/"), OutputFolderRelation::inside);
}

TEST(OutputFolderRelationTest, StringsRoundTripAndUnknownIsNone) {
    for (auto relation :
         {OutputFolderRelation::same, OutputFolderRelation::inside, OutputFolderRelation::contains}) {
        EXPECT_EQ(outputFolderRelationFromString(toString(relation)), relation);
    }
    EXPECT_EQ(outputFolderRelationFromString("Same"), std::nullopt);
}

TEST_F(ComparisonKeyTest, VisibleEntriesDropHiddenNamesAndSortByCodePoint) {
    const auto folder = temp / "real" / "b";
    for (const char* name : {"a", "B", ".hidden", "\xC3\xA9"}) {
        std::ofstream(folder / name) << "x";
    }
    EXPECT_EQ(OutputFolderValidator::visibleEntries(folder),
              (std::vector<std::string>{"B", "a", "\xC3\xA9"}));
    EXPECT_TRUE(OutputFolderValidator::visibleEntries(temp / "missing").empty());
    EXPECT_TRUE(OutputFolderValidator::visibleEntries(folder / "a").empty());
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

MappingRecord smartFolder(const std::string& id, const std::string& name, std::optional<std::string> path) {
    MappingRecord mapping;
    mapping.id = id;
    mapping.displayName = name;
    mapping.outputPath = std::move(path);
    return mapping;
}

class OutputFolderConflictTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp / "mail" / "work");
        fs::create_symlink(temp / "mail", temp / "alias");
        mappings = {smartFolder("a", "Receipts", (temp / "mail").string()),
                    smartFolder("b", "Work", (temp / "mail" / "work").string()),
                    smartFolder("c", "Nowhere", std::nullopt),
                    smartFolder("d", "Beside", (temp / "mailbox").string())};
    }
    testing::TemporaryDirectory temp;
    std::vector<MappingRecord> mappings;
};

TEST_F(OutputFolderConflictTest, ConflictsInListOrderWithTheirRelations) {
    const auto found = OutputFolderValidator::conflicts(temp / "alias" / "work", std::nullopt, mappings);
    EXPECT_EQ(found, (std::vector<OutputFolderConflict>{
                         {"a", "Receipts", (temp / "mail").string(), OutputFolderRelation::inside},
                         {"b", "Work", (temp / "mail" / "work").string(), OutputFolderRelation::same}}));
    EXPECT_EQ(OutputFolderValidator::conflicts(temp / "alias" / "work", "b", mappings).size(), 1u);
    EXPECT_EQ(OutputFolderValidator::conflicts(temp.path(), std::nullopt, mappings).size(), 3u);
    EXPECT_TRUE(OutputFolderValidator::conflicts(temp / "other", std::nullopt, mappings).empty());
}

TEST_F(OutputFolderConflictTest, ErrorTextJoinsSummariesAndNamesTheSameFolderOwner) {
    try {
        OutputFolderValidator::validate(temp / "mail" / "work", std::nullopt, mappings);
        FAIL() << "expected a conflict";
    } catch (const OutputFolderConflictError& error) {
        EXPECT_EQ(
            std::string(error.what()),
            "This folder is inside the output folder of \u201CReceipts\u201D (" + (temp / "mail").string() +
                "). \u201CWork\u201D already writes to this folder. Each Smart Folder needs its own output "
                "folder, not shared with or nested in another; choose a different folder. To bring another "
                "account\u2019s mail into this folder, add its labels to the rule of \u201CWork\u201D.");
    }
    try {
        OutputFolderValidator::validate(temp.path(), std::nullopt, {mappings[0]});
        FAIL() << "expected a conflict";
    } catch (const OutputFolderConflictError& error) {
        EXPECT_EQ(
            std::string(error.what()),
            "This folder contains the output folder of \u201CReceipts\u201D (" + (temp / "mail").string() +
                "). Each Smart Folder needs its own output folder, not shared with or nested in another; "
                "choose a different folder.");
    }
    EXPECT_NO_THROW(OutputFolderValidator::validate(temp / "elsewhere", std::nullopt, mappings));
}

TEST_F(OutputFolderConflictTest, RelocationPlans) {
    using Kind = OutputFolderRelocation::Kind;
    EXPECT_EQ(OutputFolderRelocation::plan(mappings[0], temp / "alias", mappings).kind, Kind::unchanged);
    EXPECT_EQ(OutputFolderRelocation::plan(mappings[0], temp / "mail" / "inner", {mappings[0]}).kind,
              Kind::move)
        << "a move inside its own folder is no conflict";

    const auto conflict = OutputFolderRelocation::plan(mappings[3], temp / "mail" / "work", mappings);
    EXPECT_EQ(conflict.kind, Kind::conflict);
    EXPECT_EQ(conflict.conflicts.size(), 2u);

    fs::create_directories(temp / "fresh");
    EXPECT_EQ(OutputFolderRelocation::plan(mappings[3], temp / "fresh", mappings),
              (OutputFolderRelocation{Kind::move, {}, {}}));
    std::ofstream(temp / "fresh" / "notes.txt") << "x";
    EXPECT_EQ(OutputFolderRelocation::plan(mappings[2], temp / "fresh", mappings).existingItems,
              std::vector<std::string>{"notes.txt"});
    // A moved output folder holds Corvane's own folders: they are not the user's items. A file
    // that only has such a name is.
    fs::create_directories(temp / "fresh" / "messages");
    fs::create_directories(temp / "fresh" / "attachments" / "t1");
    std::ofstream(temp / "fresh" / "eml") << "x";
    EXPECT_EQ(OutputFolderRelocation::plan(mappings[2], temp / "fresh", mappings).existingItems,
              (std::vector<std::string>{"eml", "notes.txt"}));
}

} // namespace
} // namespace corvane
