// The attachment-folder cache over the manifest rows of a real database.
#include "app/actions/AttachmentFolders.h"

#include "app/state/LaunchStatus.h"
#include "core/tree/TreeFileRepository.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using Names = std::set<std::string>;

// The cache shares the fixture's workers and is declared after the fixture, so it is destroyed
// while they still exist.
class AttachmentFoldersTest : public ::testing::Test {
protected:
    AttachmentFoldersTest() { fixture.start(); }

    // Adds only a manifest row; no file is made on disk, since the folder names are worked out
    // from the stored paths alone.
    void written(const std::string& mappingId, const std::string& path) {
        TreeFileRepository(fixture.state->storage().database()->dbPool())
            .upsert(TreeFileRecord{mappingId, path, "hash", std::nullopt, 1'700'000'000, {}, {}, {}});
    }
    Names refresh(const AttachmentFolders::Manifest& manifest) {
        return await(folders.refresh(manifest, fixture.state->storage().database()));
    }

    StateTestFixture fixture;
    AttachmentFolders folders{fixture.workers};
};

TEST(AttachmentFolderNames, AreTheFoldersDirectlyUnderAttachmentsThatHoldAFile) {
    // "attachments/c" is itself a file, so it names no folder. The doubled slash before "d" is
    // tolerated, a file deeper down still counts for "e", and "eml/attachments/g/h" is left out
    // because its path does not begin with "attachments".
    const std::vector<std::string> paths{
        "attachments/a/x.pdf", "attachments/a/y.png",  "attachments/b/z.txt",        "attachments/c",
        "messages/m.md",       "attachments//d/x.pdf", "attachments/e/deeper/f.txt", "eml/attachments/g/h"};
    EXPECT_EQ(AttachmentFolders::foldersIn(paths), (Names{"a", "b", "d", "e"}));
}

TEST_F(AttachmentFoldersTest, AnswersFromTheCacheUntilTheManifestChanges) {
    EXPECT_TRUE(folders.folders("m1").empty()) << "never refreshed";
    written("m1", "attachments/a/x.pdf");
    written("m1", "messages/m.md");
    written("m2", "attachments/other/x.pdf");
    // The last value stands for the manifest's version: as long as it is equal, the cached answer
    // holds, whatever the table contains.
    const AttachmentFolders::Manifest first{"m1", true, "1|0|markdown|"};
    EXPECT_EQ(refresh(first), Names{"a"});
    EXPECT_EQ(folders.folders("m1"), Names{"a"});

    written("m1", "attachments/b/y.png");
    // The row for "b" is already stored, so getting only "a" proves that the table was not read
    // again.
    EXPECT_EQ(refresh(first), Names{"a"}) << "an unchanged manifest reads nothing";
    EXPECT_EQ(refresh(first), Names{"a"}) << "answering from the cache keeps it";
    EXPECT_EQ(folders.folders("m1"), Names{"a"});
    const AttachmentFolders::Manifest second{"m1", true, "2|0|markdown|"};
    EXPECT_EQ(refresh(second), (Names{"a", "b"}));
    EXPECT_EQ(folders.folders("m1"), (Names{"a", "b"}));

    // Only the flag differs from `second`, so the flag must be part of the comparison; otherwise
    // the cached "a" and "b" would come back.
    const AttachmentFolders::Manifest metadataOnly{"m1", false, "2|0|markdown|"};
    EXPECT_TRUE(refresh(metadataOnly).empty());
    EXPECT_TRUE(folders.folders("m1").empty()) << "the empty answer is cached for that manifest";
}

TEST_F(AttachmentFoldersTest, WithoutStorageOrWithAnUnreadableManifestTheAnswerIsEmpty) {
    written("m1", "attachments/a/x.pdf");
    // The row exists, so the empty answer comes from the null database and not from a lack of
    // files.
    EXPECT_TRUE(await(folders.refresh({"m1", true, "1"}, nullptr)).empty());

    // Dropping the table makes the next read fail. The manifest passed afterwards differs from the
    // earlier one, so the cache cannot answer in its place.
    fixture.state->storage().database()->dbPool()->write(
        [](DatabaseConnection& db) { db.execute("DROP TABLE tree_files"); });
    EXPECT_TRUE(refresh({"m1", true, "2"}).empty());
    EXPECT_TRUE(fixture.state->notifications().notificationCentre().errors().empty())
        << "a failed read is not reported";
}

} // namespace
} // namespace corvane::testing
