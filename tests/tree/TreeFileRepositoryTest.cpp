/*
 * Exercises the manifest rows and the attachment references against a real test database.
 * TreeFileRepository goes through the pool by itself, while the TreeAttachmentRefs functions take
 * a connection, so the tests wrap them in a pool read or write and several calls can share one
 * transaction. Two mappings are inserted before each test, which lets a test show that a change to
 * one leaves the rows of the other alone.
 */
#include "core/tree/TreeFileRepository.h"

#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Builds a row whose optional columns are empty; a test fills in just those it needs.
TreeFileRecord row(const std::string& mappingId, const std::string& path) {
    return TreeFileRecord{mappingId, path, "h", std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt};
}

class TreeFileRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mappings have to exist before attachment references are written, since those depend
        // on them and go when their mapping is deleted.
        for (const char* id : {"m1", "m2"}) {
            MappingRecord mapping;
            mapping.id = id;
            mapping.ruleJSON = "[]";
            mapping.displayName = id;
            mapping.providerItemId = id;
            mapping.layout = "markdownFiles";
            mapping.status = "active";
            db.insert(mapping);
        }
    }
    testing::StorageTestDatabase db;
    TreeFileRepository files{db.pool()};
};

TEST_F(TreeFileRepositoryTest, UpsertReplacesEveryColumnAndDeleteIsIdempotent) {
    auto record = row("m1", "messages/a.md");
    record.inputsHash = "i";
    record.fileSize = 3;
    record.fileModifiedNs = 4;
    // Inodes are kept as signed 64-bit numbers, so one beyond the signed range is stored as a
    // negative value and must come back unchanged.
    record.fileInode = -5;
    files.upsert(record);
    EXPECT_EQ(files.fetchAll("m1"), (TreeManifest{{"messages/a.md", record}}));

    // This row lacks the optional values of the first. The upsert has to write nulls over them;
    // keeping an old size or inode would pair stale facts with the new digest.
    auto cleared = row("m1", "messages/a.md");
    cleared.contentHash = "h2";
    files.upsert(cleared);
    EXPECT_EQ(files.fetchAll("m1").at("messages/a.md"), cleared);

    files.upsert(row("m2", "messages/a.md"));
    files.remove("m1", "messages/a.md");
    // Removing a path that has no row is not an error.
    files.remove("m1", "messages/never.md");
    EXPECT_TRUE(files.fetchAll("m1").empty());
    EXPECT_EQ(files.fetchAll("m2").size(), 1u);
    files.deleteForMapping("m2");
    EXPECT_TRUE(files.fetchAll("m2").empty());
}

TEST_F(TreeFileRepositoryTest, MessagePathPrefersTheRequestedFormatAndMatchesTheWholeId) {
    // The paths differ in one respect each: two formats for one id, an id inside a longer id,
    // folders other than messages, a subfolder with an upper-case extension, and a bracketed word
    // in place of an id.
    for (const char* path : {"messages/2024 - a [abc].md", "messages/2024 - a [abc].html",
                             "messages/b [xabcx].md", "eml/c [id2].eml", "attachments/t/[id2].md",
                             "messages/sub/D [id3].MD", "messages/e [message].md"}) {
        files.upsert(row("m1", path));
    }
    files.upsert(row("m2", "messages/other [id4].md"));

    EXPECT_EQ(files.messagePath("m1", "abc", MessageFormat::markdown), "messages/2024 - a [abc].md");
    EXPECT_EQ(files.messagePath("m1", "abc", MessageFormat::simpleMarkdown), "messages/2024 - a [abc].md");
    EXPECT_EQ(files.messagePath("m1", "abc", MessageFormat::html), "messages/2024 - a [abc].html");
    // Only a .md file exists for this id, so the request for HTML falls back to it.
    EXPECT_EQ(files.messagePath("m1", "xabcx", MessageFormat::html), "messages/b [xabcx].md");
    // This id occurs only under eml and attachments, and neither holds message files.
    EXPECT_EQ(files.messagePath("m1", "id2", MessageFormat::markdown), std::nullopt);
    EXPECT_EQ(files.messagePath("m1", "id3", MessageFormat::markdown), "messages/sub/D [id3].MD");
    // The extension matches in either case, as id3 shows with .MD, but the id itself is
    // case-sensitive.
    EXPECT_EQ(files.messagePath("m1", "ID3", MessageFormat::markdown), std::nullopt);
    EXPECT_EQ(files.messagePath("m1", "id4", MessageFormat::markdown), std::nullopt);
    // An id made up only of slashes is looked up as the word message, which is how its file is
    // named.
    EXPECT_EQ(files.messagePath("m1", "///", MessageFormat::markdown), "messages/e [message].md");
}

TEST_F(TreeFileRepositoryTest, AttachmentReferencesReplaceDeleteAndCascade) {
    auto ref = [](const std::string& mappingId, const std::string& messageId, const std::string& key) {
        return TreeAttachmentRefRecord{mappingId, messageId, "t", key, "h", "attachments/t/" + key};
    };
    db.pool()->write([&](DatabaseConnection& c) {
        TreeAttachmentRefs::replaceAll(c, "m1", "a", {ref("m1", "a", "1"), ref("m1", "a", "2")});
        TreeAttachmentRefs::replaceAll(c, "m1", "b", {ref("m1", "b", "1")});
        TreeAttachmentRefs::replaceAll(c, "m2", "a", {ref("m2", "a", "1")});
        // An empty list clears the references of message a in m1. Message a in m2 has the same id
        // and must survive, which the count for m2 confirms further down.
        TreeAttachmentRefs::replaceAll(c, "m1", "a", {});
    });
    auto all = [&](const std::string& mappingId) {
        return db.pool()->read(
            [&](DatabaseConnection& c) { return TreeAttachmentRefs::fetchAll(c, mappingId); });
    };
    EXPECT_EQ(all("m1"), (std::vector<TreeAttachmentRefRecord>{ref("m1", "b", "1")}));

    // Both references carry key 1 for the same message, so the second insert fails. The exception
    // leaves the write and undoes the first insert too: m1 had one reference before and has one
    // after.
    EXPECT_ANY_THROW(db.pool()->write([&](DatabaseConnection& c) {
        TreeAttachmentRefs::replaceAll(c, "m1", "c", {ref("m1", "c", "1"), ref("m1", "c", "1")});
    }));
    EXPECT_EQ(all("m1").size(), 1u) << "the failed write is rolled back";

    // The last argument lists messages to keep, so an empty list removes every reference of the
    // mapping.
    db.pool()->write([&](DatabaseConnection& c) { TreeAttachmentRefs::deleteAll(c, "m1", {}); });
    EXPECT_TRUE(all("m1").empty());
    EXPECT_EQ(all("m2").size(), 1u);

    files.upsert(row("m2", "messages/a.md"));
    // Deleting the mapping takes its references along but not its manifest rows, so those have to
    // be cleared separately, as deleteForMapping does.
    db.pool()->write([&](DatabaseConnection& c) { c.execute("DELETE FROM mappings WHERE id = 'm2'"); });
    EXPECT_TRUE(all("m2").empty());
    EXPECT_EQ(files.fetchAll("m2").size(), 1u) << "manifest rows have no foreign key";
}

TEST_F(TreeFileRepositoryTest, DeleteAllKeepsTheGivenMessages) {
    db.pool()->write([&](DatabaseConnection& c) {
        TreeAttachmentRefs::replaceAll(c, "m1", "a", {{"m1", "a", "t", "1", "h", "p"}});
        TreeAttachmentRefs::replaceAll(c, "m1", "b", {{"m1", "b", "t", "1", "h", "p"}});
        TreeAttachmentRefs::deleteAll(c, "m1", {"b"});
    });
    const auto left =
        db.pool()->read([&](DatabaseConnection& c) { return TreeAttachmentRefs::fetchAll(c, "m1"); });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].messageId, "b");
}

} // namespace
} // namespace corvane
