/*
 * Checks what DatabasePool reports as changed between two moments. A test takes changePoint()
 * before writing and passes it to changesSince() afterwards, which answers with the tables touched
 * and, per account, the message ids sorted into mailbox, record and summary changes. When the pool
 * cannot tell the details it widens the answer, to a whole account or to everything, so a reader
 * can rely on an answer that names less.
 */
#include "core/storage/DatabasePool.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SummaryRepository.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {
namespace {

using Account = StoredChanges::Account;
using Ids = StoredChanges::Ids;

// Mailbox ids are messages that appeared, vanished, or changed labels or thread; records are those
// with just other columns changed. The leading false says the account is not reported as whole.
Account changed(Ids mailbox, Ids records = {}, Ids summaries = {}) {
    return {false, std::move(mailbox), std::move(records), std::move(summaries)};
}

class StoredChangesTest : public ::testing::Test {
protected:
    StoredChangesTest() {
        storage.insert(account("a"));
        storage.insert(account("b"));
        store(first, {"INBOX", "Work"});
        store(message("b", "b1", "tb", 20), {"INBOX"});
    }

    void store(const MessageRecord& record, const std::vector<std::string>& labels) {
        MessageRepository(storage.pool()).upsert(record, labelsOf(record, labels));
    }
    // The time is constant, so storing the same id twice writes an identical row, which the
    // replacement case expects to count as no change.
    void summarize(const std::string& id) {
        SummaryRepository(storage.pool())
            .upsert({"a", id, "About " + id, std::chrono::system_clock::time_point(std::chrono::seconds(1)),
                     std::nullopt, std::nullopt});
    }
    void execute(const std::string& sql) {
        storage.pool()->write([&](DatabaseConnection& db) { db.executeScript(sql); });
    }

    StorageTestDatabase storage;
    // Initialised before the constructor body stores it, and kept so that tests can store the
    // identical record again.
    MessageRecord first = message("a", "m1", "t1", 10);
};

TEST_F(StoredChangesTest, EachWriteNamesTheAccountsAndMessagesItChanged) {
    summarize("m1");
    // Cases run in order on one database. Summaries of m1 and m2 exist by the time all are
    // deleted, hence the two ids there. The rolled-back update still reports b1: an answer may
    // name too much, at the price of a needless read. Empty accounts and tables mean the write
    // changed nothing.
    const struct {
        const char* name;
        std::function<void()> write;
        std::map<std::string, Account, std::less<>> accounts;
        std::vector<std::string> tables;
    } cases[] = {
        {"a new message",
         [&] { store(message("a", "m2", "t1", 30), {"INBOX"}); },
         {{"a", changed({"m2"})}},
         {"message_labels", "messages"}},
        {"the same message stored again as it was", [&] { store(first, {"Work", "INBOX"}); }, {}, {}},
        {"a label taken off", [&] { store(first, {"INBOX"}); }, {{"a", changed({"m1"})}}, {"message_labels"}},
        {"a message moved to another thread",
         [&] { execute("UPDATE messages SET thread_id = 't9' WHERE message_id = 'm1'"); },
         {{"a", changed({"m1"})}},
         {"messages"}},
        {"a message opened",
         [&] {
             MessageRepository(storage.pool()).markRawCached("a", "m1", std::chrono::system_clock::now());
         },
         {{"a", changed({}, {"m1"})}},
         {"messages"}},
        {"a new subject",
         [&] { execute("UPDATE messages SET subject = 'Hello' WHERE message_id = 'b1'"); },
         {{"b", changed({}, {"b1"})}},
         {"messages"}},
        {"a summary replaced", [&] { summarize("m1"); }, {}, {}},
        {"a summary stored", [&] { summarize("m2"); }, {{"a", changed({}, {}, {"m2"})}}, {"summaries"}},
        // A delete without a condition empties a table without visiting its rows, unless watched.
        {"every summary removed",
         [&] { execute("DELETE FROM summaries"); },
         {{"a", changed({}, {}, {"m1", "m2"})}},
         {"summaries"}},
        {"a rolled-back write",
         [&] {
             EXPECT_THROW(storage.pool()->write([](DatabaseConnection& db) {
                 db.execute("UPDATE messages SET subject = 'Gone' WHERE message_id = 'b1'");
                 throw std::runtime_error("given up");
             }),
                          std::runtime_error);
         },
         {{"b", changed({}, {"b1"})}},
         {"messages"}},
        {"an account removed, with its messages and labels by cascade",
         [&] { execute("DELETE FROM accounts WHERE id = 'b'"); },
         {{"b", changed({"b1"})}},
         {"accounts", "message_labels", "messages"}},
    };
    for (const auto& each : cases) {
        const std::uint64_t before = storage.pool()->changePoint();
        each.write();
        const StoredChanges changes = storage.pool()->changesSince(before);
        EXPECT_FALSE(changes.everything) << each.name;
        EXPECT_EQ(changes.accounts, each.accounts) << each.name;
        EXPECT_EQ(std::vector<std::string>(changes.tables.begin(), changes.tables.end()), each.tables)
            << each.name;
        // Asking from the current point gives nothing, so a change is told once to a reader that
        // moves its point along.
        EXPECT_TRUE(storage.pool()->changesSince(storage.pool()->changePoint()).empty()) << each.name;
    }
}

TEST_F(StoredChangesTest, ManyMessagesOfOneAccountMakeItWhole) {
    const std::uint64_t before = storage.pool()->changePoint();
    storage.pool()->write([](DatabaseConnection& db) {
        // The loop stores idsPerAccount + 1 ids in one write, enough for account a to be reported
        // whole, while b, written separately, still has its single id.
        for (std::size_t index = 0; index <= StoredChanges::idsPerAccount; ++index) {
            const auto record = message("a", "n" + std::to_string(index), "tn", 40);
            MessageRepository::upsert(db, record, labelsOf(record, {"INBOX"}));
        }
    });
    store(message("b", "b2", "tb", 50), {"INBOX"});
    const StoredChanges changes = storage.pool()->changesSince(before);
    EXPECT_TRUE(changes.of("a").whole);
    EXPECT_EQ(changes.of("b"), (changed({"b2"})));
}

// What another connection changed cannot be told apart, nor what a changed schema changes, nor
// what changed since a point the pool no longer keeps: either way everything may have changed.
TEST_F(StoredChangesTest, AnotherConnectionsWriteAChangedSchemaOrAForgottenPointIsUnknown) {
    auto& pool = *storage.pool();
    std::uint64_t before = pool.changePoint();
    const std::string command = "sqlite3 '" + pool.path() + "' \"UPDATE messages SET subject = 'x'\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(pool.changesSince(before).everything);
    // A point taken after the unknown change starts afresh, so the answer "everything" does not
    // stick to later asks.
    before = pool.changePoint();
    EXPECT_TRUE(pool.changesSince(before).empty());
    {
        DatabasePool other(pool.path());
        other.write([](DatabaseConnection& db) { db.execute("UPDATE messages SET subject = 'y'"); });
    }
    EXPECT_TRUE(pool.changesSince(before).everything);
    before = pool.changePoint();
    pool.withWriter(
        [](DatabaseConnection& db) { db.execute("ALTER TABLE summaries RENAME TO summaries_away"); });
    EXPECT_TRUE(pool.changesSince(before).everything);
    // Renames the table back, since summarize below writes to summaries.
    pool.withWriter(
        [](DatabaseConnection& db) { db.execute("ALTER TABLE summaries_away RENAME TO summaries"); });

    before = pool.changePoint();
    // Makes keptWrites + 1 writes, so the point before the first has been dropped.
    for (std::size_t index = 0; index <= ChangeJournal::keptWrites; ++index) {
        summarize("s" + std::to_string(index));
    }
    EXPECT_TRUE(pool.changesSince(before).everything);
    // One point back covers the last write alone. Its id ends in the last loop index, which equals
    // keptWrites, so the literal s1024 holds only while that constant is 1024.
    EXPECT_EQ(pool.changesSince(pool.changePoint() - 1).of("a"), (changed({}, {}, {"s1024"})));
}

// A tree write records each file it wrote in a write of its own: however many, one after
// another, they never make a reader of the mail read it again whole.
TEST_F(StoredChangesTest, ManyWritesThatChangedNoMessageKeepWhatChangedInTheMail) {
    auto& pool = *storage.pool();
    const std::uint64_t before = pool.changePoint();
    summarize("s0");
    std::uint64_t between = 0;
    // Runs 2 * keptWrites + 1 times, 2,049 with keptWrites at 1,024, well past the number of
    // summary writes that made the answer unknown in the test above.
    for (std::size_t index = 0; index <= 2 * ChangeJournal::keptWrites; ++index) {
        pool.write([&](DatabaseConnection& db) {
            db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)",
                       {"written" + std::to_string(index), "1"});
        });
        // Taken once, after the write with index keptWrites, so keptWrites more settings writes
        // follow it.
        between = index == ChangeJournal::keptWrites ? pool.changePoint() : between;
    }
    summarize("s1");
    const StoredChanges changes = pool.changesSince(before);
    EXPECT_FALSE(changes.everything);
    EXPECT_TRUE(changes.touches("settings"));
    EXPECT_EQ(changes.of("a"), (changed({}, {}, {"s0", "s1"})));
    // Asked from amid them, all of them are told again, and the mail since.
    const StoredChanges later = pool.changesSince(between);
    EXPECT_TRUE(later.touches("settings"));
    // s0 was stored before that point and is left out.
    EXPECT_EQ(later.of("a"), (changed({}, {}, {"s1"})));
}

} // namespace
} // namespace corvane::testing
