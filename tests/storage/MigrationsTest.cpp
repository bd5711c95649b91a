/*
 * Checks what rows written under an earlier schema look like once the remaining migrations have
 * run. Each test seeds a database file at a chosen migration count with plain SQL, reopens it with
 * the full migrator and reads the result through the returned pool. The later tests add real
 * folders on disk and a fixed clock, since merging Smart Folders depends on where their output
 * paths lead and the logged events carry the clock's time. Results reflect the final schema, not
 * just the migration a test is about.
 */
#include "core/model/MappingRule.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "tests/support/StorageTestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

using ::testing::ElementsAre;
using testing::StorageTestDatabase;

// A database file taken to migration `count`, seeded by `seed`, then opened with every migration.
class MigrationsTest : public ::testing::Test {
protected:
    // `count` is how many migrations have run when `seed` is called, so the seed has to use the
    // columns of that moment. With 2, for example, the rows meet the third migration and all those
    // after it.
    template <class Seed> std::shared_ptr<DatabasePool> upgrade(std::size_t count, Seed&& seed) {
        {
            // The inner block destroys this database before the same file is opened again below.
            AppDatabase old(path(), StorageTestDatabase::migratorUpTo(count, clock));
            old.dbPool()->write([&](DatabaseConnection& db) { seed(db); });
        }
        // Kept in a member so that the database outlives this call; another call replaces it.
        database = std::make_unique<AppDatabase>(path(), DatabaseFactory::makeMigrator(clock));
        return database->dbPool();
    }

    std::string path() const { return (directory / "metadata.sqlite").string(); }

    // Declared before the database and so destroyed after it: the directory and the clock are
    // still there while the database shuts down.
    testing::TemporaryDirectory directory;
    testing::ManualClock clock;
    std::unique_ptr<AppDatabase> database;
};

// Writes only columns that the accounts table has at each count it is used with here: 2, 3 and 16.
void insertAccount(DatabaseConnection& db, const std::string& id) {
    db.execute(
        "INSERT INTO accounts (id, email, oauth_token_ref, created_at, updated_at) VALUES (?, ?, ?, 1, 1)",
        {id, id + "@example.com", "google:" + id});
}

TEST_F(MigrationsTest, DuplicateSmartFoldersKeepTheOldestThenTheSmallestId) {
    auto pool = upgrade(2, [](DatabaseConnection& db) {
        insertAccount(db, "A");
        // Spelled out in SQL because account_id and label_id no longer exist in the final table.
        const std::string insert =
            "INSERT INTO mappings (id, account_id, label_id, display_name, provider_item_id, "
            "layout, materialization_policy, created_at) VALUES (?, 'A', ?, ?, ?, "
            "'markdownFiles', 'onOpen', ?)";
        // One row per account and label is kept. For L1 both rows date from 5, so the smaller id
        // "a" wins; for L2 the age decides first, so "d" from 3 beats "c" from 9 despite its
        // larger id.
        db.execute(insert, {"b", "L1", "tie, larger id", "p-b", 5});
        db.execute(insert, {"a", "L1", "tie, smaller id", "p-a", 5});
        db.execute(insert, {"c", "L2", "younger, smaller id", "p-c", 9});
        db.execute(insert, {"d", "L2", "older, larger id", "p-d", 3});
    });
    const auto kept = pool->read([](DatabaseConnection& db) {
        std::vector<std::string> ids;
        db.forEachRow("SELECT id FROM mappings ORDER BY id", {},
                      [&](const DatabaseRow& row) { ids.push_back(row.text("id")); });
        return ids;
    });
    EXPECT_THAT(kept, ElementsAre("a", "d"));
}

TEST_F(MigrationsTest, MillisecondDatesBecomeSecondsAndSeedCreatedAt) {
    auto pool = upgrade(3, [](DatabaseConnection& db) {
        insertAccount(db, "A");
        const std::string insert = "INSERT INTO messages (account_id, message_id, thread_id, internal_date) "
                                   "VALUES ('A', ?, 't', ?)";
        // Pins the limit between the two units. 10'000'000'000 is still read as seconds and stays,
        // while one more is read as milliseconds and becomes 10'000'000. The remainder is cut off,
        // so the 123 milliseconds of the third row vanish.
        db.execute(insert, {"limit", 10'000'000'000});
        db.execute(insert, {"above", 10'000'000'001});
        db.execute(insert, {"2023", 1'690'000'000'123});
        // A missing date has to stay missing and must not turn into 0.
        db.execute(insert, {"none", nullptr});
    });
    pool->read([](DatabaseConnection& db) {
        // A column name cannot be bound as a parameter, so it is joined into the text; only the id
        // is bound.
        auto date = [&](const char* id, const char* column) {
            return db.scalarInteger(std::string("SELECT ") + column + " FROM messages WHERE message_id = ?",
                                    {id});
        };
        EXPECT_EQ(date("limit", "internal_date"), 10'000'000'000);
        EXPECT_EQ(date("above", "internal_date"), 10'000'000);
        EXPECT_EQ(date("2023", "internal_date"), 1'690'000'000);
        // The creation date is filled with the converted seconds, not with the original
        // milliseconds.
        EXPECT_EQ(date("2023", "created_at"), 1'690'000'000);
        EXPECT_EQ(date("none", "internal_date"), std::nullopt);
        EXPECT_EQ(date("none", "created_at"), std::nullopt);
    });
}

TEST_F(MigrationsTest, PresetSeedReadsTheOldSummariserSettings) {
    // The old settings as stored text, where an absent value means that no row is written, and the
    // numbers the seeded preset should get from them.
    struct Case {
        std::optional<std::string> batch;
        std::optional<std::string> overlap;
        std::int64_t expectedBatch;
        std::int64_t expectedOverlap;
    };
    // Text that does not parse gives the defaults, 100 and 10: letters, a leading space, an empty
    // string or a number too large for the type. A leading plus sign is accepted. Parsed values
    // are then limited: the batch is at least 1, and the overlap lies between 0 and one less than
    // the batch. So 20 with 50 gives 19, and a batch of 10 cuts even the default overlap of 10 to
    // 9.
    const std::vector<Case> cases = {
        {"0", std::nullopt, 1, 0},      {"-5", std::nullopt, 1, 0},
        {"abc", std::nullopt, 100, 10}, {" 20", std::nullopt, 100, 10},
        {"", std::nullopt, 100, 10},    {"+20", std::nullopt, 20, 10},
        {"20", "50", 20, 19},           {std::nullopt, "-3", 100, 0},
        {"10", std::nullopt, 10, 9},    {"99999999999999999999", "7", 100, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("batch " + c.batch.value_or("(absent)") + ", overlap " + c.overlap.value_or("(absent)"));
        // Every case uses the same path, so the file of the previous one has to go first. On the
        // first pass there is none, which remove() accepts.
        std::filesystem::remove(path());
        // Eight migrations leave the settings table in place and the presets still to be seeded
        // from it.
        auto pool = upgrade(8, [&](DatabaseConnection& db) {
            if (c.batch) {
                db.execute("INSERT INTO settings (key, value) VALUES ('summarize.batch_size', ?)",
                           {*c.batch});
            }
            if (c.overlap) {
                db.execute("INSERT INTO settings (key, value) VALUES ('summarize.overlap', ?)", {*c.overlap});
            }
            db.execute("INSERT INTO settings (key, value) VALUES ('summarize.command', '')");
        });
        const auto preset = pool->read([](DatabaseConnection& db) {
            // Needs no condition, as the seeded preset is the one expected in the table.
            return db.fetchOne<SummarizePresetRecord>("SELECT * FROM summarize_presets");
        });
        ASSERT_TRUE(preset);
        EXPECT_EQ(preset->batchSize, c.expectedBatch);
        EXPECT_EQ(preset->overlap, c.expectedOverlap);
        EXPECT_EQ(preset->runnerCommand, "") << "a stored command is taken even when empty";
        // Releases the database before the next pass deletes its file.
        database.reset();
    }
}

TEST_F(MigrationsTest, PromptContractIsStrippedAndOnlyTheOldDefaultCommandReplaced) {
    // The stripped text is matched literally, so the inner quotes and spaces have to stay exactly
    // as they are.
    const std::string sentence =
        "Return a strict JSON array and nothing else: [{\"message_id\": \"...\", \"summary\": "
        "\"...\"}] with exactly one entry per email.";
    const std::string older = "claude -p \"$(cat {promptFile})\"";
    auto pool = upgrade(9, [&](DatabaseConnection& db) {
        // The preset table already exists at this count; clearing it leaves just the three rows
        // below.
        db.execute("DELETE FROM summarize_presets");
        const std::string insert =
            "INSERT INTO summarize_presets (id, name, prompt, runner_command, batch_size, "
            "overlap, created_at) VALUES (?, 'n', ?, ?, 1, 0, 1)";
        db.execute(insert, {"only-contract", sentence, older});
        // The sentence occurs twice and both copies must go. The blanks and line breaks around the
        // rest go too, leaving "Summarise.". The command differs from the old default by one
        // trailing space, which is enough for it to count as the user's own and stay.
        db.execute(insert, {"middle", "  Summarise.\n" + sentence + "\n" + sentence + " \n", older + " "});
        db.execute(insert, {"untouched", "  no contract  ", "my-tool"});
    });
    pool->read([&](DatabaseConnection& db) {
        auto field = [&](const char* id, const char* column) {
            return db.scalarText(std::string("SELECT ") + column + " FROM summarize_presets WHERE id = ?",
                                 {id});
        };
        EXPECT_EQ(field("only-contract", "prompt"), "");
        EXPECT_EQ(field("only-contract", "runner_command"),
                  "claude -p --model claude-sonnet-5 \"$(cat {promptFile})\"");
        EXPECT_EQ(field("middle", "prompt"), "Summarise.");
        EXPECT_EQ(field("middle", "runner_command"), older + " ");
        // Without the sentence the prompt is not trimmed either, so its outer spaces remain.
        EXPECT_EQ(field("untouched", "prompt"), "  no contract  ");
    });
}

// Migration 0017 over Smart Folders that share and nest folders, with the tree writer's rows.
class MultiAccountMigrationTest : public MigrationsTest {
protected:
    void SetUp() override {
        // These folders really exist, so paths to them can be resolved on disk. Creating
        // Parent/Child also creates Parent, which another row uses as its own folder.
        for (const char* folder : {"Shared/Sub", "Parent/Child", "Shared2"}) {
            std::filesystem::create_directories(directory / "out" / folder);
        }
        // Set before any upgrade, because the migration stamps its activity events with this time.
        clock.set(std::chrono::system_clock::time_point{std::chrono::seconds{1'800'000'000}});
    }

    std::string out(const std::string& relative) const {
        // Joined as text, so a trailing slash in `relative` reaches the database unchanged.
        return (directory / "out").string() + "/" + relative;
    }

    // Inserts a row in the schema before the table is rebuilt. The provider item id is derived
    // from the id and so stays distinct. A bookmark is written only along with an output path,
    // which lets the tests see that the two are cleared or kept together. The fixed "html" format
    // shows whether other columns survive the rebuild.
    static void insertMapping(DatabaseConnection& db, const std::string& id, const std::string& account,
                              const std::string& label, const std::optional<std::string>& rule,
                              const std::string& name, std::int64_t createdAt,
                              const std::optional<std::string>& outputPath,
                              std::optional<std::int64_t> lastSync) {
        db.execute(
            "INSERT INTO mappings (id, account_id, label_id, display_name, provider_item_id, layout, "
            "materialization_policy, created_at, rule_json, output_path, output_path_bookmark, last_sync_at, "
            "message_format) VALUES (?, ?, ?, ?, ?, 'markdownFiles', 'onOpen', ?, ?, ?, ?, ?, 'html')",
            {id, account, label, name, "mapping:" + id, createdAt, rule, outputPath,
             outputPath ? DatabaseValue(Bytes{std::byte{1}, std::byte{2}}) : DatabaseValue(), lastSync});
    }
};

// Keeps the spelling it is given: the migration recognises "and" or "AnD" as AND but stores it as
// it was written.
MappingRuleToken op(const char* value) {
    MappingRuleToken token;
    token.kind = MappingRuleToken::Kind::op;
    token.value = value;
    return token;
}

// Brackets have no value of their own; in the stored JSON that appears as an empty string.
MappingRuleToken bracket(MappingRuleToken::Kind kind) {
    MappingRuleToken token;
    token.kind = kind;
    return token;
}

MappingRuleToken timeRange(const char* value) {
    MappingRuleToken token;
    token.kind = MappingRuleToken::Kind::timeRange;
    token.value = value;
    return token;
}

TEST_F(MultiAccountMigrationTest, MergesSharedFoldersClearsNestedOnesAndRebuildsTheTable) {
    // The account named here has to give way to the account of the row that holds the rule. The
    // lower-case "and" still has to count as an AND when the rules are joined.
    const std::string andRule = R"([{"kind":"label","value":"L3","accountId":"elsewhere"},)"
                                R"({"kind":"op","value":"and"},{"kind":"timeRange","value":"last 7 days"}])";
    auto pool = upgrade(16, [&](DatabaseConnection& db) {
        insertAccount(db, "A");
        insertAccount(db, "B");
        db.execute(
            "INSERT INTO labels (account_id, label_id, name, type) VALUES ('A', 'L1', 'Work', 'user'), "
            "('B', 'L2', 'Home', 'user'), ('A', 'L3', 'Receipts', 'user')");
        // Three rows lead to Shared, one of them with a trailing slash, and m4 lies inside it. m5
        // is the oldest row and sits inside the folder of the younger m6. Shared2 merely begins
        // with the same letters, and m8 has no folder. Creation times rise from m5 through m1 to
        // m8 and decide who keeps a folder.
        insertMapping(db, "m5", "B", "L5", std::nullopt, "Oldest", 50, out("Parent/Child"), 1);
        insertMapping(db, "m1", "A", "L1", std::nullopt, "Work", 100, out("Shared"), 500);
        insertMapping(db, "m2", "B", "L2", "[]", "Home", 200, out("Shared/"), std::nullopt);
        insertMapping(db, "m3", "A", "L3", andRule, "Receipts", 300, out("Shared"), 700);
        insertMapping(db, "m4", "B", "L9", "not json", "Nested", 400, out("Shared/Sub"), 2);
        insertMapping(db, "m6", "A", "L6", std::nullopt, "Around", 600, out("Parent"), 3);
        insertMapping(db, "m7", "A", "L7", std::nullopt, "Sibling", 700, out("Shared2"), 4);
        insertMapping(db, "m8", "A", "L8", std::nullopt, "Nowhere", 800, std::nullopt, 5);

        const std::string file =
            "INSERT INTO tree_files (mapping_id, relative_path, content_hash, written_at) "
            "VALUES (?, ?, ?, 1)";
        // Both m1 and m2 own a file at a.md, so moving the second row to m1 would clash. The row
        // of the survivor stays and the other is dropped, while b.md has no rival and moves.
        db.execute(file, {"m1", "a.md", "survivor"});
        db.execute(file, {"m2", "a.md", "duplicate"});
        db.execute(file, {"m2", "b.md", "moved"});
        const std::string ref =
            "INSERT INTO tree_attachment_refs (mapping_id, message_id, thread_id, part_key, "
            "content_hash, relative_path) VALUES (?, ?, 't', 'p', ?, 'x')";
        // The same clash for attachment references: msg2 exists under m1 and m2, msg3 only under
        // m3.
        db.execute(ref, {"m1", "msg2", "survivor"});
        db.execute(ref, {"m2", "msg2", "duplicate"});
        db.execute(ref, {"m3", "msg3", "moved"});
        db.execute(ref, {"m7", "msg4", "untouched"});
    });

    const auto mappings = pool->read([](DatabaseConnection& db) {
        return db.fetchAll<MappingRecord>("SELECT * FROM mappings ORDER BY created_at");
    });
    // Eight rows minus m2 and m3, which merged into m1. Ordered by creation time they are m5, m1,
    // m4, m6, m7 and m8, which is how the indexes below are assigned.
    ASSERT_EQ(mappings.size(), 6u);
    const auto& m5 = mappings[0];
    const auto& m1 = mappings[1];
    const auto& m4 = mappings[2];
    const auto& m6 = mappings[3];
    const auto& m7 = mappings[4];
    const auto& m8 = mappings[5];
    EXPECT_EQ(m1.id, "m1");

    // m1 has no rule and m2 an empty one, so each becomes its old label with the name found in the
    // labels table. m3 keeps its own tokens and gets brackets, as its AND would otherwise mix with
    // the ORs that join the three. Its label stays unnamed although the table knows "Receipts":
    // names are looked up only for a rule built from the label column.
    EXPECT_EQ(MappingRule::tokens(m1.ruleJSON),
              (MappingRule::Tokens{MappingRuleToken::label("L1", "A", "Work"), op("OR"),
                                   MappingRuleToken::label("L2", "B", "Home"), op("OR"),
                                   bracket(MappingRuleToken::Kind::groupOpen),
                                   MappingRuleToken::label("L3", "A"), op("and"), timeRange("last 7 days"),
                                   bracket(MappingRuleToken::Kind::groupClose)}));
    EXPECT_EQ(m1.lastSyncAt, std::nullopt)
        << "a merged Smart Folder never synced, so the survivor has not either";
    EXPECT_EQ(m1.outputPath, out("Shared"));
    EXPECT_EQ(m1.displayName, "Work");
    EXPECT_EQ(m1.messageFormat, "html");

    // An unreadable rule falls back to the old label as well. L9 has no row in the labels table,
    // so the token carries no name.
    EXPECT_EQ(MappingRule::tokens(m4.ruleJSON), MappingRule::Tokens{MappingRuleToken::label("L9", "B")});
    // A nested Smart Folder loses its path and bookmark together but keeps its rule and its last
    // sync.
    EXPECT_EQ(m4.outputPath, std::nullopt);
    EXPECT_EQ(m4.outputPathBookmark, std::nullopt);
    EXPECT_EQ(m4.lastSyncAt, 2);
    EXPECT_EQ(m6.id, "m6");
    EXPECT_EQ(m6.outputPath, std::nullopt) << "the younger loses its folder around an older one's";
    EXPECT_EQ(m5.outputPath, out("Parent/Child"));
    EXPECT_EQ(m7.outputPath, out("Shared2")) << "a sibling sharing a name prefix is not nested";
    EXPECT_TRUE(m7.outputPathBookmark.has_value());
    EXPECT_EQ(m8.outputPath, std::nullopt);
    EXPECT_EQ(MappingRule::tokens(m8.ruleJSON), MappingRule::Tokens{MappingRuleToken::label("L8", "A")});

    pool->read([&](DatabaseConnection& db) {
        // The account and label now live in the rule alone, so the rebuilt table must no longer
        // have these columns.
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM pragma_table_info('mappings') "
                                   "WHERE name IN ('account_id', 'label_id')"),
                  0);

        std::vector<std::string> files;
        db.forEachRow("SELECT mapping_id, relative_path, content_hash FROM tree_files ORDER BY relative_path",
                      {}, [&](const DatabaseRow& row) {
                          files.push_back(row.text("mapping_id") + " " + row.text("relative_path") + " " +
                                          row.text("content_hash"));
                      });
        EXPECT_THAT(files, ElementsAre("m1 a.md survivor", "m1 b.md moved"));

        std::vector<std::string> refs;
        db.forEachRow(
            "SELECT mapping_id, message_id, content_hash FROM tree_attachment_refs ORDER BY message_id", {},
            [&](const DatabaseRow& row) {
                refs.push_back(row.text("mapping_id") + " " + row.text("message_id") + " " +
                               row.text("content_hash"));
            });
        EXPECT_THAT(refs, ElementsAre("m1 msg2 survivor", "m1 msg3 moved", "m7 msg4 untouched"));

        const auto events = db.fetchAll<ActivityEventRecord>("SELECT * FROM activity_events ORDER BY id");
        // Two events for the merges into m1 come first, then two for the nested folders that were
        // cleared, each group in order of creation time.
        ASSERT_EQ(events.size(), 4u);
        const std::string arrow = " \u2192 ";
        // The id is copied from the row itself because its value is not under test. The path is
        // the survivor's, without the trailing slash that m2 had.
        EXPECT_EQ(events[0], (ActivityEventRecord{events[0].id, 1'800'000'000, "mapping",
                                                  "Merged Smart Folders sharing a folder",
                                                  "Home into Work" + arrow + out("Shared")}));
        EXPECT_EQ(events[1].details, "Receipts into Work" + arrow + out("Shared"));
        EXPECT_EQ(events[2],
                  (ActivityEventRecord{events[2].id, 1'800'000'000, "mapping",
                                       "Cleared a Smart Folder\u2019s folder nested with another\u2019s",
                                       "Nested: " + out("Shared/Sub")}));
        EXPECT_EQ(events[3].details, "Around: " + out("Parent"));
    });

    // The rebuilt table still cascades to the attachment references.
    pool->write([](DatabaseConnection& db) { db.execute("DELETE FROM mappings WHERE id = 'm1'"); });
    // Before the delete m1 held two references, its own and the one taken over from m3, so a count
    // of 0 means that both went with it.
    EXPECT_EQ(pool->read([](DatabaseConnection& db) {
        return db.scalarInteger("SELECT COUNT(*) FROM tree_attachment_refs WHERE mapping_id = 'm1'");
    }),
              0);
}

TEST_F(MultiAccountMigrationTest, AccumulatedRuleIsGroupedBeforeTheNextSharerWhenItHoldsAnAnd) {
    const std::string andRule = R"([{"kind":"label","value":"X"},{"kind":"op","value":"AnD"},)"
                                R"({"kind":"label","value":"Y"}])";
    auto pool = upgrade(16, [&](DatabaseConnection& db) {
        insertAccount(db, "A");
        // The rule holds an AND, so joining the second row gives (X AnD Y) OR Z. That result still
        // contains an AND, now inside brackets, and is wrapped again before the third: ((X AnD Y)
        // OR Z) OR W. The outer pair is redundant in logic but part of the stored form. Labels
        // without an account receive A from their row.
        insertMapping(db, "first", "A", "X", andRule, "First", 1, out("Shared"), 10);
        insertMapping(db, "second", "A", "Z", std::nullopt, "Second", 2, out("Shared"), 20);
        insertMapping(db, "third", "A", "W", std::nullopt, "Third", 3, out("Shared"), 30);
    });
    const auto kept = pool->read(
        [](DatabaseConnection& db) { return db.fetchAll<MappingRecord>("SELECT * FROM mappings"); });
    ASSERT_EQ(kept.size(), 1u);
    const auto open = bracket(MappingRuleToken::Kind::groupOpen);
    const auto close = bracket(MappingRuleToken::Kind::groupClose);
    EXPECT_EQ(MappingRule::tokens(kept[0].ruleJSON),
              (MappingRule::Tokens{open, open, MappingRuleToken::label("X", "A"), op("AnD"),
                                   MappingRuleToken::label("Y", "A"), close, op("OR"),
                                   MappingRuleToken::label("Z", "A"), close, op("OR"),
                                   MappingRuleToken::label("W", "A")}));
    // All three rows had synced, so a time remains; 10 is the survivor's own and also the smallest
    // of the three. One row that had never synced would have cleared it, as in the test above.
    EXPECT_EQ(kept[0].lastSyncAt, 10);
}

// Pins the stored text that old rows upgrade to, byte for byte, whatever later becomes of the live
// rule code and folder checks: key order, dropped keys, the label fallback, merging through a link.
TEST_F(MultiAccountMigrationTest, OldRowsUpgradeToTheSameStoredText) {
    // Gives Shared a second path. The row that uses the link has to be recognised as sharing the
    // folder, which comparing the path texts would miss.
    std::filesystem::create_directory_symlink(directory / "out" / "Shared", directory / "out" / "Link");
    auto pool = upgrade(16, [&](DatabaseConnection& db) {
        insertAccount(db, "A");
        db.execute(
            "INSERT INTO labels (account_id, label_id, name, type) VALUES ('A', 'L1', 'Work', 'user')");
        // The raw string keeps the backslashes, so the row stores JSON escapes, which come back as
        // plain characters. The unknown key "extra" and the null label name have to disappear, and
        // the account is replaced by A.
        const std::string reordered = R"([{"accountId":"elsewhere","value":"L3","extra":1,)"
                                      R"("kind":"label","labelName":"Re\u00e7us \u2713"},)"
                                      R"({"kind":"op","value":"and","labelName":null},)"
                                      R"({"kind":"timeRange","value":"last 7 days"}])";
        // The leading letters of the ids fix the order of the rows when they are read back by id.
        insertMapping(db, "a-named", "A", "L1", std::nullopt, "Named", 1, std::nullopt, 1);
        insertMapping(db, "b-empty", "A", "L2", "[]", "Empty", 2, std::nullopt, 1);
        insertMapping(db, "c-reordered", "A", "L3", reordered, "Reordered", 3, std::nullopt, 1);
        insertMapping(db, "d-unreadable", "A", "L4", "not json", "Unreadable", 4, std::nullopt, 1);
        // One token of an unknown kind makes the whole rule unreadable, so the old label L5 takes
        // its place.
        insertMapping(db, "e-unknown-kind", "A", "L5", R"([{"kind":"word","value":"x"}])", "Unknown", 5,
                      std::nullopt, 1);
        insertMapping(
            db, "f-survivor", "A", "L6",
            R"([{"kind":"label","value":"X"},{"kind":"op","value":"AND"},{"kind":"label","value":"Y"}])",
            "Survivor", 6, out("Shared"), 1);
        // Merges into f-survivor through the link and the trailing slash, so seven seeded rows
        // come back as six.
        insertMapping(db, "g-through-link", "A", "L7", std::nullopt, "Through a link", 7, out("Link/"), 1);
    });
    const auto rows = pool->read([](DatabaseConnection& db) {
        std::vector<std::string> texts;
        db.forEachRow("SELECT id, rule_json FROM mappings ORDER BY id", {}, [&](const DatabaseRow& row) {
            texts.push_back(row.text("id") + " " + row.text("rule_json"));
        });
        return texts;
    });
    // Compared as text: the keys come in the order kind, value, labelName, accountId. A missing
    // name or account is left out entirely, while "value" is written even when empty, as the
    // brackets show. Only L1 has a row in the labels table, so it is the one fallback label with a
    // name.
    EXPECT_THAT(
        rows,
        ElementsAre(
            R"(a-named [{"kind":"label","value":"L1","labelName":"Work","accountId":"A"}])",
            R"(b-empty [{"kind":"label","value":"L2","accountId":"A"}])",
            "c-reordered [{\"kind\":\"label\",\"value\":\"L3\",\"labelName\":\"Re\u00e7us \u2713\","
            R"("accountId":"A"},{"kind":"op","value":"and"},{"kind":"timeRange","value":"last 7 days"}])",
            R"(d-unreadable [{"kind":"label","value":"L4","accountId":"A"}])",
            R"(e-unknown-kind [{"kind":"label","value":"L5","accountId":"A"}])",
            R"(f-survivor [{"kind":"groupOpen","value":""},{"kind":"label","value":"X","accountId":"A"},)"
            R"({"kind":"op","value":"AND"},{"kind":"label","value":"Y","accountId":"A"},)"
            R"({"kind":"groupClose","value":""},{"kind":"op","value":"OR"},)"
            R"({"kind":"label","value":"L7","accountId":"A"}])"));
}

} // namespace
} // namespace corvane
