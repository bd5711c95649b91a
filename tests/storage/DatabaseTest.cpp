/*
 * Tests the storage layer on real SQLite files, from migrations and opening up to the pool's reads
 * and writes. The migration tests compare the final schema and then make single migrations fail,
 * reopening the file afterwards to see what was committed. The index tests ask SQLite for its
 * query plan instead of measuring time. The pool tests cover rollback, snapshots, change counts
 * and a writer lock held by a forked process, whose steps are kept in order by bytes sent through
 * pipes.
 */
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseError.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/StoredMailbox.h"
#include "tests/storage/ChildProcess.h"
#include "tests/support/StorageTestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::StorageTestDatabase;

struct Column {
    std::string name;
    std::string type;
    bool notNull;
    std::optional<std::string> defaultValue;
    int primaryKey;
    bool operator==(const Column&) const = default;
};

std::vector<Column> columnsOf(DatabasePool& pool, const std::string& table) {
    return pool.read([&](DatabaseConnection& db) {
        std::vector<Column> columns;
        db.forEachRow("SELECT * FROM pragma_table_info(?)", {table}, [&](const DatabaseRow& row) {
            columns.push_back({row.text("name"), row.text("type"), row.boolean("notnull"),
                               row.optionalText("dflt_value"), static_cast<int>(row.integer("pk"))});
        });
        return columns;
    });
}

std::vector<std::string> names(const std::vector<Column>& columns) {
    std::vector<std::string> result;
    for (const auto& column : columns) {
        result.push_back(column.name);
    }
    return result;
}

TEST(AppDatabase, NewFileReceivesEveryMigrationAndEndsWithTheFinalSchema) {
    StorageTestDatabase storage;
    auto& pool = *storage.pool();

    const auto applied =
        pool.read([](DatabaseConnection& db) { return DatabaseMigrator::appliedMigrations(db); });
    std::vector<std::string> expected;
    // Built only to list the migration names in their registered order; it is not run.
    const DatabaseMigrator migrator = DatabaseFactory::makeMigrator();
    for (const auto& migration : migrator.migrations()) {
        expected.push_back(migration.name);
    }
    EXPECT_EQ(applied, expected);
    // The comparison above takes its expectation from the migrator itself, so the count and the
    // two end names are fixed here by hand. A new migration has to change them.
    ASSERT_EQ(applied.size(), 18u);
    EXPECT_EQ(applied.front(), "0001_initial");
    EXPECT_EQ(applied.back(), "0018_account_signed_out");

    const auto mappings = columnsOf(pool, "mappings");
    // The order counts, and the positions below start at 0: a column inserted before
    // linked_path_bookmark would move it from 5 to 6 and shift the later checks too.
    EXPECT_THAT(names(mappings),
                ElementsAre("id", "rule_json", "display_name", "provider_item_id", "linked_path",
                            "linked_path_bookmark", "layout", "materialization_policy", "created_at",
                            "keep_downloaded", "status", "last_sync_at", "output_path",
                            "output_path_bookmark", "attachments_mode", "include_raw_eml", "hardened",
                            "summarize_preset_id", "auto_summarize", "attachment_types",
                            "exclude_inline_images", "message_format"));
    EXPECT_EQ(mappings[1], (Column{"rule_json", "TEXT", true, std::nullopt, 0}));
    EXPECT_EQ(mappings[5], (Column{"linked_path_bookmark", "BLOB", false, std::nullopt, 0}));
    EXPECT_EQ(mappings[9], (Column{"keep_downloaded", "BOOLEAN", true, "0", 0}));
    // The inner quotes belong to the value, since SQLite reports the default as the expression
    // written in the schema.
    EXPECT_EQ(mappings[10], (Column{"status", "TEXT", true, "'active'", 0}));
    EXPECT_EQ(mappings[19], (Column{"attachment_types", "TEXT", true, "''", 0}));
    EXPECT_EQ(mappings[21], (Column{"message_format", "TEXT", true, "'markdown'", 0}));

    EXPECT_THAT(names(columnsOf(pool, "accounts")),
                ElementsAre("id", "email", "oauth_token_ref", "last_history_id", "created_at", "updated_at",
                            "signed_out_at"));
    EXPECT_THAT(names(columnsOf(pool, "messages")),
                ElementsAre("account_id", "message_id", "thread_id", "internal_date", "subject", "from_name",
                            "from_email", "date_header", "size_estimate", "raw_cached", "last_opened_at",
                            "keep_downloaded", "created_at"));
    EXPECT_THAT(names(columnsOf(pool, "tree_files")),
                ElementsAre("mapping_id", "relative_path", "content_hash", "inputs_hash", "written_at",
                            "file_size", "file_mtime_ns", "file_inode"));
    EXPECT_EQ(columnsOf(pool, "summaries")[3], (Column{"written_at", "DATETIME", true, std::nullopt, 0}));
    EXPECT_EQ(columnsOf(pool, "provider_items").back().name, "internal_date");

    pool.read([](DatabaseConnection& db) {
        // Only the primary key's and provider_item_id's automatic indexes remain on mappings.
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                                   "'mappings' AND sql IS NOT NULL"),
                  0);
        // Mappings refers to no other table, while tree_attachment_refs refers to it.
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM pragma_foreign_key_list('mappings')"), 0);
        EXPECT_EQ(db.scalarText("SELECT \"table\" FROM pragma_foreign_key_list('tree_attachment_refs')"),
                  "mappings");
        EXPECT_EQ(db.scalarText("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                                "'tree_attachment_refs' AND sql IS NOT NULL"),
                  "tree_attachment_refs_mapping_thread");
        // Joins both columns into one text, so a single scalar checks the id and the generation
        // together.
        EXPECT_EQ(db.scalarText("SELECT id || ',' || generation FROM provider_index_state"), "1,1");
        EXPECT_EQ(db.scalarText("PRAGMA journal_mode"), "wal");
        // SQLite keeps this setting per connection and not in the file, so the check shows that
        // the pool's reading connection has it switched on.
        EXPECT_EQ(db.scalarInteger("PRAGMA foreign_keys"), 1);
    });

    const auto presets = pool.read([](DatabaseConnection& db) {
        return db.fetchAll<SummarizePresetRecord>("SELECT * FROM summarize_presets");
    });
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].name, "Claude Code");
    EXPECT_EQ(presets[0].batchSize, 100);
    EXPECT_EQ(presets[0].overlap, 10);
    EXPECT_EQ(presets[0].runnerCommand, "claude -p --model claude-sonnet-5 \"$(cat {promptFile})\"");
    EXPECT_EQ(presets[0].prompt.size(), 143u);
    // Can be a fixed number only because the migration takes its time from the test clock.
    EXPECT_EQ(presets[0].createdAt, 1'700'000'000);
    EXPECT_EQ(presets[0].id.size(), 36u);
    // Compares the id with its own upper-case copy, which means that it must contain no lower-case
    // letter.
    EXPECT_EQ(presets[0].id, [&] {
        std::string upper = presets[0].id;
        for (char& c : upper) {
            // The cast is needed because toupper is undefined for negative char values.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return upper;
    }());
}

// A history pass reads the labels of each conversation it touches by thread, and a patch of a
// kept mailbox the messages of a new message's conversation; without an index each is a walk
// over the account's messages. The index is made at open, also on a file that an older version
// left.
TEST(AppDatabase, LooksUpAConversationsLabelsAndMessagesThroughAnIndexOnEveryOpen) {
    // With 18 the file is created in one go; with 1 it starts as an old file and the second open
    // applies the other seventeen.
    for (const std::size_t migrations : {std::size_t{18}, std::size_t{1}}) {
        testing::TemporaryDirectory directory;
        testing::ManualClock clock;
        const std::string path = (directory.path() / "metadata.sqlite").string();
        if (migrations < 18) {
            // Lives only inside this block, so the old database is closed before the file is
            // opened again.
            AppDatabase old(path, StorageTestDatabase::migratorUpTo(migrations, clock));
        }
        AppDatabase database(path, DatabaseFactory::makeMigrator(clock));
        for (const std::string_view statement :
             {MessageRepository::threadLabelIdsStatement, StoredMailbox::threadMembersStatement}) {
            std::string plan;
            database.dbPool()->read([&](DatabaseConnection& db) {
                // EXPLAIN QUERY PLAN describes the lookup without running the statement, so empty
                // tables and made-up arguments are enough.
                db.forEachRow("EXPLAIN QUERY PLAN " + std::string(statement),
                              {std::string("a"), std::string("t")},
                              [&](const DatabaseRow& row) { plan += row.text("detail") + "\n"; });
            });
            // Both columns must appear in the condition: an index used for account_id alone would
            // still walk through the whole account.
            EXPECT_THAT(plan, HasSubstr("INDEX messages_account_thread (account_id=? AND thread_id=?)"))
                << "after " << migrations << " migrations:\n"
                << plan;
            // A plan can use the index in one step and still walk a table in another, so the
            // absence of SCAN is checked separately.
            EXPECT_THAT(plan, Not(HasSubstr("SCAN"))) << plan;
        }
    }
}

TEST(AppDatabase, ReopeningRunsNothingAndKeepsTheFilePrivate) {
    StorageTestDatabase storage;
    const std::string path = storage.paths.databaseURL().string();
    {
        // Opens and closes the file a second time while the first database still has it open.
        AppDatabase again(path, DatabaseFactory::makeMigrator(storage.clock));
    }
    AppDatabase reopened(path, DatabaseFactory::makeMigrator(storage.clock));
    // The preset is inserted by a migration, so a count of 2 would mean that the migration had run
    // again.
    EXPECT_EQ(reopened.dbPool()->read([](DatabaseConnection& db) {
        return db.scalarInteger("SELECT COUNT(*) FROM summarize_presets");
    }),
              1);

    // The -wal and -shm files exist while a connection is in use and normally go away with the
    // last one, so they are checked while the databases are open.
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        struct stat info{};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        // The mask drops the file type bits; what remains must allow reading and writing by the
        // owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
}

// The selection's indexes are not migrations: a database that lacks them (made before they
// existed) gets them at its next open, unrecorded, and the selection's reads use them.
TEST(AppDatabase, SelectionIndexesAreCreatedAtEveryOpen) {
    StorageTestDatabase storage;
    const std::string path = storage.paths.databaseURL().string();
    const auto plan = [](DatabaseConnection& db, const std::string& sql, const DatabaseArguments& arguments) {
        std::string details;
        db.forEachRow("EXPLAIN QUERY PLAN " + sql, arguments,
                      [&](const DatabaseRow& row) { details += row.text("detail") + "\n"; });
        return details;
    };
    // Taken before the indexes are dropped, to compare with the list after reopening.
    const auto migrations = storage.pool()->read(DatabaseMigrator::appliedMigrations);
    // Brings the file into the state of one made without these indexes.
    storage.pool()->write([](DatabaseConnection& db) {
        db.executeScript("DROP INDEX messages_account_selection; DROP INDEX messages_raw_cached");
    });

    AppDatabase reopened(path, DatabaseFactory::makeMigrator(storage.clock));
    reopened.dbPool()->read([&](DatabaseConnection& db) {
        EXPECT_EQ(DatabaseMigrator::appliedMigrations(db), migrations);
        // COVERING means that the three selected columns are read from the index alone, without
        // visiting the table rows. A further column in the query would lose that unless the index
        // had it too.
        EXPECT_THAT(plan(db,
                         "SELECT message_id, thread_id, internal_date FROM messages WHERE account_id = ? "
                         "ORDER BY message_id",
                         {"a"}),
                    HasSubstr("COVERING INDEX messages_account_selection"));
        // SELECT * needs the table rows as well, so here only the use of the index is expected.
        EXPECT_THAT(plan(db, "SELECT * FROM messages WHERE raw_cached", {}),
                    HasSubstr("messages_raw_cached"));
    });
}

TEST(AppDatabase, FailingMigrationCommitsNothingAndLaterRunsResume) {
    testing::TemporaryDirectory directory;
    const std::string path = (directory / "metadata.sqlite").string();
    // Captured by reference: changing it later makes the same migrator succeed on its second run.
    bool failSecond = true;
    DatabaseMigrator migrator;
    migrator.registerMigration("first",
                               [](DatabaseConnection& db) { db.executeScript("CREATE TABLE one (x)"); });
    migrator.registerMigration("second", [&](DatabaseConnection& db) {
        // Does real work before it fails, both a new table and a row in the first migration's
        // table, so a partial commit would show in either place.
        db.executeScript("CREATE TABLE two (x); INSERT INTO one VALUES (1)");
        if (failSecond) {
            db.executeScript("INSERT INTO missing VALUES (1)");
        }
    });

    EXPECT_THROW(AppDatabase(path, migrator), DatabaseError);
    {
        // Opens the file through a bare pool with no migrator, so it is seen exactly as the failed
        // run left it.
        DatabasePool pool(path);
        pool.read([](DatabaseConnection& db) {
            // The first migration stays, which shows that each is committed on its own and not the
            // run as a whole.
            EXPECT_THAT(DatabaseMigrator::appliedMigrations(db), ElementsAre("first"));
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE name = 'two'"), 0);
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM one"), 0);
        });
    }

    failSecond = false;
    // Only the second migration may run now: repeating the first would fail, because table one
    // already exists.
    AppDatabase database(path, migrator);
    database.dbPool()->read([](DatabaseConnection& db) {
        EXPECT_THAT(DatabaseMigrator::appliedMigrations(db), ElementsAre("first", "second"));
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM one"), 1);
    });
}

// Out of memory, SQLite can neither roll back nor switch foreign keys back on: the migration's
// own failure must still be the one that reaches the caller, and nothing of it is committed.
TEST(AppDatabase, MigrationErrorSurvivesAFailingRollback) {
    testing::TemporaryDirectory directory;
    const std::string path = (directory / "metadata.sqlite").string();
    struct HeapLimitLift {
        // The limit holds for the whole process and 0 removes it. As a destructor this also runs
        // when an exception leaves the block, so memory is available again before a handler below
        // starts.
        ~HeapLimitLift() { sqlite3_hard_heap_limit64(0); }
    };
    DatabaseMigrator migrator;
    migrator.registerMigration("starved", [](DatabaseConnection& db) {
        db.executeScript("CREATE TABLE one (x)");
        // With a limit of one byte, SQLite's further allocations fail, and that includes those a
        // rollback needs.
        sqlite3_hard_heap_limit64(1);
        throw std::runtime_error("the migration's own error");
    });
    {
        // A single connection is used instead of AppDatabase so that its transaction state can be
        // asked for afterwards.
        DatabaseConnection connection(path);
        try {
            HeapLimitLift lift;
            migrator.migrate(connection);
            FAIL() << "the migration's failure was lost";
        } catch (const DatabaseError& error) {
            FAIL() << "the migration's failure was replaced by: " << error.what();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "the migration's own error");
        }
        // Guards the test itself: had the rollback worked, the error would have survived for an
        // uninteresting reason.
        EXPECT_TRUE(connection.inTransaction()) << "the rollback did not fail: nothing was provoked";
    }
    // Closing the connection above discarded its open transaction, so a fresh pool must find
    // neither the table nor a recorded migration.
    DatabasePool pool(path);
    pool.read([](DatabaseConnection& db) {
        EXPECT_THAT(DatabaseMigrator::appliedMigrations(db), ::testing::IsEmpty());
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE name = 'one'"), 0);
    });
}

TEST(AppDatabase, BrokenReferenceLeftByAMigrationFailsIt) {
    testing::TemporaryDirectory directory;
    const std::string path = (directory / "metadata.sqlite").string();
    DatabaseMigrator migrator;
    migrator.registerMigration("parents", [](DatabaseConnection& db) {
        // The cascade makes a wrong setting visible: with foreign keys on, SQLite deletes a
        // table's rows before dropping it, the child would go too and no dangling reference would
        // be left to find.
        db.executeScript("CREATE TABLE parent (id TEXT PRIMARY KEY);"
                         "CREATE TABLE child (parent_id TEXT REFERENCES parent ON DELETE CASCADE);"
                         "INSERT INTO parent VALUES ('p'); INSERT INTO child VALUES ('p')");
    });
    // Foreign keys are off inside a migration: dropping the parent must not cascade, and the
    // check before commit must catch the dangling child.
    migrator.registerMigration("drop parent",
                               [](DatabaseConnection& db) { db.executeScript("DROP TABLE parent"); });

    try {
        AppDatabase database(path, migrator);
        FAIL() << "the dangling reference was committed";
    } catch (const DatabaseError& error) {
        // The message has to name the migration that left the reference broken.
        EXPECT_THAT(error.what(), HasSubstr("drop parent"));
    }
    DatabasePool pool(path);
    pool.read([](DatabaseConnection& db) {
        // The drop was rolled back, so parent and child each still have their row.
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM parent"), 1);
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM child"), 1);
    });
}

TEST(AppDatabase, UnusableFilesFailWithThePathAndAreLeftAlone) {
    testing::TemporaryDirectory directory;
    const auto notADatabase = directory / "metadata.sqlite";
    // Plain text without SQLite's file header, so it cannot be taken for a database.
    const std::string content(4096, 'x');
    std::ofstream(notADatabase) << content;

    // The second path lies in a folder that does not exist; SQLite creates files but not folders,
    // so opening it fails as well.
    for (const auto& path : {notADatabase, directory / "missing" / "metadata.sqlite"}) {
        try {
            AppDatabase database(path.string(), DatabaseFactory::makeMigrator());
            FAIL() << "opened " << path;
        } catch (const DatabaseError& error) {
            EXPECT_THAT(error.what(), HasSubstr(path.string()));
        }
    }
    std::ifstream stream(notADatabase);
    // The extra parentheses keep the line from being parsed as a function declaration.
    const std::string after((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, content);
    // The failed open must not have created the folder on its way.
    EXPECT_FALSE(std::filesystem::exists(directory / "missing"));
}

TEST(DatabasePool, WriteRollsBackWholeOnFailure) {
    StorageTestDatabase storage;
    auto& pool = *storage.pool();
    EXPECT_THROW(pool.write([](DatabaseConnection& db) {
        db.execute("INSERT INTO settings (key, value) VALUES ('a', '1')");
        // Repeats the key, so this insert fails after the first one succeeded; the count of 0
        // below shows that the first was undone too.
        db.execute("INSERT INTO settings (key, value) VALUES ('a', '2')");
    }),
                 DatabaseError);
    EXPECT_EQ(
        pool.read([](DatabaseConnection& db) { return db.scalarInteger("SELECT COUNT(*) FROM settings"); }),
        0);
    // The writer is usable again afterwards.
    pool.write(
        [](DatabaseConnection& db) { db.execute("INSERT INTO settings (key, value) VALUES ('a', '1')"); });
}

TEST(DatabasePool, ReadSeesOneSnapshotWhileAWriteCommits) {
    StorageTestDatabase storage;
    auto& pool = *storage.pool();
    pool.write(
        [](DatabaseConnection& db) { db.execute("INSERT INTO settings (key, value) VALUES ('a', '1')"); });
    pool.read([&](DatabaseConnection& db) {
        // The first read fixes the snapshot that the rest of this block sees.
        EXPECT_EQ(db.scalarText("SELECT value FROM settings WHERE key = 'a'"), "1");
        // Joined at once, so the commit surely falls between the two reads. Write-ahead logging is
        // what lets it finish while the reader is still active.
        std::thread([&] {
            pool.write([](DatabaseConnection& writer) { writer.execute("UPDATE settings SET value = '2'"); });
        }).join();
        EXPECT_EQ(db.scalarText("SELECT value FROM settings WHERE key = 'a'"), "1");
        EXPECT_THROW(db.execute("UPDATE settings SET value = '3'"), DatabaseError) << "readers never write";
    });
    // A new read starts a new snapshot and sees the committed value.
    EXPECT_EQ(pool.read([](DatabaseConnection& db) { return db.scalarText("SELECT value FROM settings"); }),
              "2");
}

// What is kept from a read stays while nothing changed the tables it came from: each write counts
// for the tables it changed, cascades and rolled-back writes too, and any other connection's
// commit counts for every table.
TEST(DatabasePool, ChangeCountsGrowForTheTablesAWriteChanged) {
    StorageTestDatabase storage;
    auto& pool = *storage.pool();
    storage.insert(testing::account("a"));
    // Leaves out settings on purpose: the last case writes only there, so growth in these three
    // can come only from the rule about other connections.
    const std::vector<std::string_view> tables{"messages", "message_labels", "summaries"};
    const auto counts = [&] {
        std::vector<std::uint64_t> each;
        for (const auto table : tables) {
            each.push_back(pool.changeCount(table));
        }
        return each;
    };
    // Tells only whether each count rose, in the order of `tables`, and not by how much.
    const auto grown = [&](const std::vector<std::uint64_t>& before) {
        std::vector<bool> each;
        const auto after = counts();
        for (std::size_t index = 0; index < tables.size(); ++index) {
            each.push_back(after[index] > before[index]);
        }
        return each;
    };
    const auto record = testing::message("a", "m1", "t1", 10);
    // A second pool on the same file stands in for another program that writes to it.
    DatabasePool other(pool.path());
    // The cases run in order and build on each other: the first stores m1, the third changes it
    // and the fourth deletes it. A list such as {true, true, false} reads as messages,
    // message_labels, summaries.
    const struct {
        const char* name;
        std::function<void()> write;
        std::vector<bool> grown;
    } cases[] = {
        {"a stored message",
         [&] {
             pool.write([&](DatabaseConnection& db) {
                 MessageRepository::upsert(db, record, testing::labelsOf(record, {"Work"}));
             });
         },
         {true, true, false}},
        {"a write that changes no row",
         [&] {
             pool.write(
                 [](DatabaseConnection& db) { db.execute("UPDATE messages SET subject = 'x' WHERE 0"); });
         },
         {false, false, false}},
        {"a rolled-back write",
         [&] {
             // The update touches a row before the error forces the rollback. Counting it costs at
             // most a needless fresh read, never an outdated kept one.
             EXPECT_THROW(pool.write([](DatabaseConnection& db) {
                 db.execute("UPDATE messages SET subject = 'x'");
                 throw DatabaseError::decoding("given up");
             }),
                          DatabaseError);
         },
         {true, false, false}},
        {"a deleted message and, by cascade, its labels",
         [&] {
             pool.write(
                 [](DatabaseConnection& db) { db.execute("DELETE FROM messages WHERE message_id = 'm1'"); });
         },
         {true, true, false}},
        {"another connection's commit",
         [&] {
             other.write([](DatabaseConnection& db) {
                 db.execute("INSERT INTO settings (key, value) VALUES ('k', 'v')");
             });
         },
         {true, true, true}},
    };
    for (const auto& each : cases) {
        // Taken anew for each case, so growth from an earlier case is not counted again.
        const auto before = counts();
        each.write();
        EXPECT_EQ(grown(before), each.grown) << each.name;
    }
}

TEST(DatabasePool, AnotherProcessesWriterMakesOursWaitThenFailAsBusy) {
    testing::TemporaryDirectory directory;
    const std::string path = (directory / "metadata.sqlite").string();
    {
        // The schema is made and the database closed before the fork, because an SQLite connection
        // must not be carried into a child process.
        AppDatabase migrated(path, DatabaseFactory::makeMigrator());
    }

    // The child opens its own pool. It answers 'w' from inside the transaction, so the writer lock
    // is held at that moment, then blocks in next() until the parent calls go(), and answers 'c'
    // once the write has committed.
    testing::ChildProcess tool([&](const auto& next, const auto& report) {
        DatabasePool pool(path);
        pool.write([&](DatabaseConnection& db) {
            db.execute("INSERT INTO settings (key, value) VALUES ('tool', '1')");
            report('w');
            next();
        });
        report('c');
        return 0;
    });
    ASSERT_EQ(tool.answer(), 'w');

    // Opened only after the fork. The short timeout makes the refused write fail after about 50 ms
    // of waiting.
    DatabasePool pool(path, {.busyTimeout = std::chrono::milliseconds(50), .maximumReaders = 1});
    try {
        pool.write([](DatabaseConnection& db) {
            db.execute("INSERT INTO settings (key, value) VALUES ('app', '1')");
        });
        FAIL() << "the write went through while another process held the writer lock";
    } catch (const DatabaseError& error) {
        // Separates a held lock, which a later attempt can get past, from other database failures.
        EXPECT_TRUE(error.isBusy()) << error.what();
    }
    tool.go();
    // Waiting for 'c' ensures that the lock is free before the write is tried again.
    ASSERT_EQ(tool.answer(), 'c');
    pool.write(
        [](DatabaseConnection& db) { db.execute("INSERT INTO settings (key, value) VALUES ('app', '1')"); });
    // One row from the tool and one from the app; the refused attempt left nothing, or its key
    // would have clashed with the repeated insert.
    EXPECT_EQ(
        pool.read([](DatabaseConnection& db) { return db.scalarInteger("SELECT COUNT(*) FROM settings"); }),
        2);
    // Waits for the child to end; 0 is the value its steps return.
    EXPECT_EQ(tool.exitCode(), 0);
}

} // namespace
} // namespace corvane
