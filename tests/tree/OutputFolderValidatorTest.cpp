#include "core/tree/OutputFolderValidator.h"

#include "core/tree/VolumeCaseSensitivity.h"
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
    EXPECT_NE(OutputFolderValidator::comparisonKey(temp / "Mail"), OutputFolderValidator::comparisonKey(temp / "mail"));
    EXPECT_EQ(OutputFolderValidator::comparisonKey(temp / "Mail"), (root / "Mail").string());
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
    for (auto relation : {OutputFolderRelation::same, OutputFolderRelation::inside, OutputFolderRelation::contains}) {
        EXPECT_EQ(outputFolderRelationFromString(toString(relation)), relation);
    }
    EXPECT_EQ(outputFolderRelationFromString("Same"), std::nullopt);
}

TEST_F(ComparisonKeyTest, VisibleEntriesDropHiddenNamesAndSortByCodePoint) {
    const auto folder = temp / "real" / "b";
    for (const char* name : {"a", "B", ".hidden", "\xC3\xA9"}) {
        std::ofstream(folder / name) << "x";
    }
    EXPECT_EQ(OutputFolderValidator::visibleEntries(folder), (std::vector<std::string>{"B", "a", "\xC3\xA9"}));
    EXPECT_TRUE(OutputFolderValidator::visibleEntries(temp / "missing").empty());
    EXPECT_TRUE(OutputFolderValidator::visibleEntries(folder / "a").empty());
}

} // namespace
} // namespace corvane
