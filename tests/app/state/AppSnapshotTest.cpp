/*
 * Loads snapshots from a temporary database and checks them against stored rows, copies on disk
 * and one another. The first fixture stores messages with labels and loads without a cache, so its
 * tests pin down the counts, orders and map entries themselves. The second adds a cache that
 * outlives single loads and takes such an uncached load as the truth a kept one must equal. Both
 * depend on order: statements are recorded from the moment a recorder is made, and a cache must be
 * filled before a change can test what it kept.
 */
#include "app/state/AppSnapshot.h"

#include "core/storage/DatabaseError.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SettingRepository.h"
#include "core/storage/SummaryRepository.h"
#include "tests/support/SqlStatements.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace corvane::testing {
namespace {

// Each test gets a fresh store. Rows go in through the repositories or straight into the tables,
// and load() then reads them back as a whole.
class AppSnapshotLoad : public ::testing::Test {
protected:
    // Writes the message and its labels in one upsert. Storing an id again is how a later case
    // takes a label off, by passing a shorter list.
    void store(const MessageRecord& message, const std::vector<std::string>& labels) {
        MessageRepository(storage.pool()).upsert(message, labelsOf(message, labels));
    }
    // Without paths there is no folder to look in for downloaded copies, so downloaded bytes come
    // out as 0 and the history flag is not written.
    AppSnapshot load(bool withPaths = true) {
        return AppSnapshot::load(storage.database, withPaths ? std::optional(storage.paths) : std::nullopt);
    }

    // Every connection is watched, those opened before a test counts statements too.
    const bool watched = (watchSqlStatements(), true);
    // Members are initialised in the order they are declared, so this has to stay below the watch:
    // a connection opened earlier would go unrecorded.
    StorageTestDatabase storage;
};

TEST_F(AppSnapshotLoad, AnEmptyStoreGivesAnEmptySnapshotWithTheStoredHistoryFlag) {
    // The migrations seed one summary preset; everything else is empty.
    AppSnapshot snapshot = load();
    EXPECT_EQ(snapshot.summarizePresets.size(), 1u);
    // With the seeded preset taken out, one comparison with empty() covers all the other fields at
    // once.
    snapshot.summarizePresets.clear();
    EXPECT_EQ(snapshot, AppSnapshot::empty());
    // The value comes first and the key second. The flag is stored as the text "true", and the
    // next load turns it into a bool even though nothing is downloaded.
    SettingRepository(storage.pool()).set("true", AppSnapshot::downloadHistorySetting);
    EXPECT_TRUE(load().hasDownloadHistory);
}

TEST_F(AppSnapshotLoad, LabelsAreCountedByThreadWithoutTrashAndSpam) {
    storage.insert(account("a"));
    // An account without labels or messages, there to show that it still gets an entry.
    storage.insert(account("quiet"));
    storage.pool()->write([](DatabaseConnection& db) {
        insertRecord(db, LabelRecord{"a", "Work", "Work", "user", std::nullopt});
        insertRecord(db, LabelRecord{"a", "Binned", "Binned", "user", std::nullopt});
        insertRecord(db, LabelRecord{"a", "INBOX", "Inbox", "system", std::nullopt});
    });
    store(message("a", "m1", "t1", 10), {"Work"});
    store(message("a", "m2", "t1", 20), {"INBOX"});
    // Binned is on this message too, but TRASH takes it out of the count.
    store(message("a", "m3", "t2", 30), {"Binned", "TRASH"});

    const AppSnapshot snapshot = load();
    // m1 alone has the label, but its thread t1 also holds m2, so the count is 2.
    EXPECT_EQ(snapshot.messageCountsByLabel.at(AppSnapshot::labelKey("a", "Work")), 2);
    // at() throws for a missing key, so this also shows that a label with nothing to count keeps
    // an entry of 0.
    EXPECT_EQ(snapshot.messageCountsByLabel.at(AppSnapshot::labelKey("a", "Binned")), 0);
    ASSERT_EQ(snapshot.labelsByAccount.at("a").size(), 3u);
    // Inbox was inserted last and is second by name, so its first place comes from neither
    // insertion nor the alphabet.
    EXPECT_EQ(snapshot.labelsByAccount.at("a").front().labelId, "INBOX");
    EXPECT_TRUE(snapshot.labelsByAccount.at("quiet").empty());
    // One key for each stored label record. TRASH was put on a message but has no record, so it
    // adds none.
    EXPECT_EQ(snapshot.messageCountsByLabel.size(), 3u);
}

TEST_F(AppSnapshotLoad, EverySmartFolderGetsAnEntryInEachMapAndItsSummariesAndConversations) {
    storage.insert(account("a"));
    storage.insert(mapping("work", labelRule({{"a", "Work"}}), "Work"));
    storage.insert(mapping("none", "[]", "Nothing"));
    store(message("a", "m1", "t1", 10), {"Work"});
    // m2 has no label of its own and comes into the folder only through m1, which shares its
    // thread.
    store(message("a", "m2", "t1", 20), {});
    store(message("a", "m3", "t3", 30), {"Work"});
    SummaryRepository(storage.pool()).upsert({"a", "m1", "First", {}, std::nullopt, std::nullopt});

    const AppSnapshot snapshot = load();
    // m1 and m3 match the rule and m2 follows with its thread, giving 3. One of them has a
    // summary, which leaves 2 missing.
    EXPECT_EQ(snapshot.messageCountsByMapping.at("work"), 3);
    EXPECT_EQ(snapshot.missingSummariesByMapping.at("work"), 2);
    EXPECT_EQ(snapshot.summariesByMapping.at("work").size(), 1u);
    ASSERT_EQ(snapshot.conversationsByMapping.at("work").size(), 2u);
    // Newest conversation first: t3 is dated 30, while the newest message of t1 is dated 20. The
    // summary of t1 comes from its older message, since m2 has none.
    EXPECT_EQ(snapshot.conversationsByMapping.at("work")[0].threadId, "t3");
    EXPECT_EQ(snapshot.conversationsByMapping.at("work")[1].summary, "First");

    // An empty rule selects nothing, yet at() must find the folder in every one of these maps, so
    // readers need no check for a missing key.
    EXPECT_TRUE(snapshot.messagesByMapping.at("none").empty());
    EXPECT_EQ(snapshot.messageCountsByMapping.at("none"), 0);
    EXPECT_EQ(snapshot.downloadedBytesByMapping.at("none"), 0);
    EXPECT_TRUE(snapshot.summariesByMapping.at("none").empty());
    EXPECT_TRUE(snapshot.conversationsByMapping.at("none").empty());
    EXPECT_EQ(snapshot.missingSummariesByMapping.at("none"), 0);
}

TEST_F(AppSnapshotLoad, DownloadedBytesCountTheCopiesOnDiskAndMarkTheHistory) {
    storage.insert(account("a"));
    storage.insert(mapping("work", labelRule({{"a", "Work"}}), "Work"));
    // Both records claim a cached copy, but only "kept" gets a file. The total of 1234 can
    // therefore come only from the size on disk, not from the flag.
    for (const char* id : {"kept", "gone"}) {
        auto cached = message("a", id, id, 10);
        cached.rawCached = true;
        store(cached, {"Work"});
    }
    // A file stream does not create folders, so the folder has to exist first. The temporary
    // stream closes at the end of its statement, so all 1234 bytes are written before the load
    // measures them.
    std::filesystem::create_directories(storage.paths.blobDirectory("a", "kept"));
    std::ofstream(storage.paths.rawMessageURL("a", "kept")) << std::string(1234, 'x');

    const AppSnapshot withoutPaths = load(false);
    EXPECT_EQ(withoutPaths.downloadedBytes, 0);
    EXPECT_EQ(withoutPaths.downloadedBytesByMapping.at("work"), 0);
    // A load that could not look at the disk leaves the flag unset rather than storing "false".
    EXPECT_EQ(SettingRepository(storage.pool()).value(AppSnapshot::downloadHistorySetting), std::nullopt);

    // The first load that finds bytes both reports the history and stores it.
    const AppSnapshot snapshot = load();
    EXPECT_EQ(snapshot.downloadedBytes, 1234);
    EXPECT_EQ(snapshot.downloadedBytesByMapping.at("work"), 1234);
    EXPECT_TRUE(snapshot.hasDownloadHistory);
    EXPECT_EQ(SettingRepository(storage.pool()).value(AppSnapshot::downloadHistorySetting), "true");

    // Once marked, a load writes nothing.
    const SqlStatements statements;
    EXPECT_EQ(load().downloadedBytes, 1234);
    EXPECT_TRUE(statements.naming("INSERT").empty());
    EXPECT_TRUE(statements.naming("UPDATE").empty());

    // The bytes fall back to 0 with the file gone, but the history flag stays, because it is read
    // from the stored setting and not worked out from the current total.
    std::filesystem::remove(storage.paths.rawMessageURL("a", "kept"));
    const AppSnapshot emptied = load();
    EXPECT_EQ(emptied.downloadedBytes, 0);
    EXPECT_TRUE(emptied.hasDownloadHistory);
}

TEST_F(AppSnapshotLoad, AFailingQueryFailsTheWholeLoad) {
    storage.insert(account("a"));
    storage.pool()->write([](DatabaseConnection& db) {
        insertRecord(db, LabelRecord{"a", "Work", "Work", "user", std::nullopt});
        // The table goes only after the label is stored, so the load has a label to count and no
        // table to count it from. It must throw rather than return a snapshot with that part left
        // empty.
        db.executeScript("DROP TABLE message_labels");
    });
    EXPECT_THROW(load(), DatabaseError);
}

// Adds a cache and a mailbox with overlapping folders, shared threads and two accounts, so that a
// single change can touch several maps of the snapshot at once.
class KeptSnapshot : public AppSnapshotLoad {
protected:
    KeptSnapshot() {
        for (const char* id : {"a", "b"}) {
            storage.insert(account(id));
            storage.pool()->write([&](DatabaseConnection& db) {
                insertRecord(db, LabelRecord{id, "Work", "Work", "user", std::nullopt});
                insertRecord(db, LabelRecord{id, "INBOX", "Inbox", "system", std::nullopt});
            });
        }
        // This folder spans both accounts, so a change in either one must reach it.
        storage.insert(mapping("work", labelRule({{"a", "Work"}, {"b", "Work"}}), "Work"));
        storage.insert(mapping("inbox", labelRule({{"a", "INBOX"}}), "Inbox"));
        // Joins a label with a time range, so membership depends on the clock as well as on the
        // rows. The messages below are at most 11 hours old and stay well inside the day while the
        // test runs.
        storage.insert(mapping("recent",
                               R"([{"kind":"label","value":"INBOX","accountId":"a"},)"
                               R"({"kind":"op","value":"AND"},{"kind":"timeRange","value":"last 1 day"}])",
                               "Recent"));
        // Twelve messages, one hour apart, over five threads. Index 7, for example, goes to t2, is
        // seven hours old, comes from Ann and has only INBOX; 0, 3, 6 and 9 also get Work.
        for (int index = 0; index < 12; ++index) {
            const std::string id = "m" + std::to_string(index);
            auto record = message("a", id, "t" + std::to_string(index % 5), now() - index * 3600);
            record.subject = "Subject " + id;
            record.fromName = index % 2 ? "Ann" : "Bob";
            store(record,
                  index % 3 ? std::vector<std::string>{"INBOX"} : std::vector<std::string>{"INBOX", "Work"});
        }
        // The same message id as one in account "a", so anything kept by message id alone would
        // mix the two up.
        store(message("b", "m1", "tb", now()), {"Work"});
        summarize("a", "m3", "About m3");
        summarize("b", "m1", "About b's m1");
    }

    // The real clock in whole seconds, because the time range in the "recent" rule is relative to
    // the present.
    static std::int64_t now() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void summarize(const std::string& accountId, const std::string& id, const std::string& text) {
        SummaryRepository(storage.pool()).upsert({accountId, id, text, {}, std::nullopt, std::nullopt});
    }
    // Changes the tables without going through a repository, so the cache has to notice the change
    // from the database itself.
    void execute(const std::string& sql) {
        storage.pool()->write([&](DatabaseConnection& db) { db.executeScript(sql); });
    }
    // The file of a downloaded copy, written or removed.
    void download(const std::string& id, bool present) {
        // Touches only the file, in account "a". The record's cached flag is set separately, so
        // the two can disagree, as they do once a copy is removed.
        const auto file = storage.paths.rawMessageURL("a", id);
        std::filesystem::create_directories(file.parent_path());
        if (present) {
            std::ofstream(file) << std::string(100, 'x');
        } else {
            std::filesystem::remove(file);
        }
    }
    // Differs from load() only in the cache it passes, so any difference between the two snapshots
    // comes from what was kept.
    AppSnapshot keptLoad() { return AppSnapshot::load(storage.database, storage.paths, cache); }

    // Lives as long as the test and is shared by its keptLoad() calls. It reads through the same
    // pool as the fixture's store, which the base class creates first and destroys last.
    SnapshotCache cache{std::make_shared<SelectionCache>(storage.pool())};
};

// Whatever changed and however, in this process or in another, the snapshot made from what a
// cache kept is the one a load without anything kept makes.
TEST_F(KeptSnapshot, IsTheOneLoadedAfreshAfterEachChange) {
    // The changes pile up in one store, so their order matters: the copy of m4 must be downloaded
    // before the next case can remove it, and the summaries must exist before they are all
    // deleted.
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a new message in a conversation", [&] { store(message("a", "n1", "t1", now()), {"INBOX"}); }},
        {"a new conversation of the second account",
         [&] { store(message("b", "n2", "tn", now()), {"Work"}); }},
        {"a label taken off", [&] { store(message("a", "m0", "t0", now()), {"INBOX"}); }},
        {"a message opened and downloaded",
         [&] {
             // Sets the flag in the record and then writes the file, since the byte count needs
             // both.
             MessageRepository(storage.pool()).markRawCached("a", "m4", std::chrono::system_clock::now());
             download("m4", true);
         }},
        {"a downloaded copy removed from the disk", [&] { download("m4", false); }},
        {"a summary stored and another replaced",
         [&] {
             summarize("a", "m5", "About m5");
             summarize("a", "m3", "More about m3");
         }},
        {"every summary removed", [&] { execute("DELETE FROM summaries"); }},
        {"a Smart Folder renamed and another given a rule",
         [&] {
             execute("UPDATE mappings SET display_name = 'Everything' WHERE id = 'inbox'");
             execute("UPDATE mappings SET rule_json = "
                     "'[{\"kind\":\"label\",\"value\":\"INBOX\",\"accountId\":\"b\"}]' "
                     "WHERE id = 'recent'");
         }},
        {"a label renamed", [&] { execute("UPDATE labels SET name = 'Job' WHERE label_id = 'Work'"); }},
        {"a preset added",
         [&] {
             execute("INSERT INTO summarize_presets (id, name, prompt, runner_command, batch_size, overlap, "
                     "created_at) VALUES ('p2', 'Short', 'Be short', 'cat', 10, 1, 5)");
         }},
        {"messages, labels and a summary changed by another program",
         [&] {
             // Runs the sqlite3 command-line program as a separate process, so no connection of
             // this process sees the statements. The machine running the test needs that program
             // on its path.
             const std::string command =
                 "sqlite3 '" + storage.pool()->path() +
                 "' \"INSERT INTO messages (account_id, message_id, thread_id, internal_date, raw_cached, "
                 "keep_downloaded) VALUES ('a', 'x1', 't2', " +
                 std::to_string(now()) +
                 ", 0, 0); INSERT INTO message_labels VALUES ('a', 'x1', 'Work'); UPDATE messages SET "
                 "subject = "
                 "'Changed' WHERE message_id = 'm6'; INSERT INTO summaries VALUES ('a', 'm7', 'Elsewhere', "
                 "'2024-01-02 03:04:05.000', NULL, NULL);\"";
             // A failed assertion leaves only this lambda. The comparison in the loop still runs,
             // and the test is marked as failed.
             ASSERT_EQ(std::system(command.c_str()), 0);
         }},
        {"a message's labels changed through another connection",
         [&] {
             // A second pool on the same file has connections of its own, so the first pool's
             // connections do not carry out this write.
             DatabasePool other(storage.pool()->path());
             other.write([](DatabaseConnection& db) {
                 db.execute("DELETE FROM message_labels WHERE message_id = 'm9' AND label_id = 'INBOX'");
             });
         }},
        {"an account removed", [&] { execute("DELETE FROM accounts WHERE id = 'b'"); }},
    };
    // Fills the cache. Without this the first case would compare two loads that both start from
    // nothing.
    keptLoad();
    for (const auto& each : cases) {
        each.change();
        // The kept snapshot is taken before the fresh one, so nothing the fresh load writes, such
        // as the history flag, can hide a difference.
        const AppSnapshot kept = keptLoad();
        EXPECT_EQ(kept, load()) << each.name;
    }
}

// Opening a message changes only its record: the snapshot reads that record and its download
// again, and no label, summary, other message or small table.
TEST_F(KeptSnapshot, OpeningAMessageReadsOnlyItsRecord) {
    // The filling load reads all the tables, so it has to finish before the recorder starts.
    keptLoad();
    const SqlStatements statements;
    MessageRepository(storage.pool()).markRawCached("a", "m2", std::chrono::system_clock::now());
    download("m2", true);
    const AppSnapshot opened = keptLoad();
    EXPECT_EQ(opened.downloadedBytes, 100);
    EXPECT_TRUE(statements.naming("message_labels").empty());
    EXPECT_TRUE(statements.naming("summaries").empty());
    // The "FROM " in front keeps "labels" from also matching the name message_labels.
    for (const char* table : {"accounts", "labels", "mappings", "settings", "summarize_presets"}) {
        EXPECT_TRUE(statements.naming(std::string("FROM ") + table).empty()) << table;
    }
    // Exactly one statement fetches the changed record by its row. A second would mean that more
    // was read than the one message opened.
    EXPECT_EQ(statements.naming("FROM messages WHERE rowid").size(), 1u);
    EXPECT_EQ(statements.naming("FROM messages WHERE account_id").size(), 1u);
    // The cached copies are not searched for again: the one new download is added to what was
    // kept.
    EXPECT_TRUE(statements.naming("WHERE raw_cached").empty());
    // Has to come last, because a load without the cache reads every table while the recorder is
    // still running.
    EXPECT_EQ(opened, load());
}

} // namespace
} // namespace corvane::testing
