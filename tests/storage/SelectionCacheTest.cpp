/*
 * Checks that SelectionCache returns the messages and summaries its mappings select, and that it
 * rereads no more than a change requires. Tests ask for selections of a small two-account
 * database, change stored rows and ask again. Results are compared with
 * MessageRepository::matchingMessages or a newly built cache, and the SQL run meanwhile is
 * searched for table names or query text. Comparing two Selection values asks whether the cache
 * handed back the same object; comparing what they point to asks whether the contents are equal.
 */
#include "core/storage/SelectionCache.h"

#include "core/storage/MessageRepository.h"
#include "core/storage/SummaryRepository.h"
#include "tests/support/SqlStatements.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

std::vector<std::string> idsOf(const SelectionCache::Selection& selection) {
    std::vector<std::string> ids;
    for (const auto& message : selection->messages) {
        ids.push_back(message.accountId + "/" + message.messageId);
    }
    return ids;
}

// Account a holds the thread t1 (w1 labelled Work, w2 a draft), the trashed w3 and twelve Home
// messages h0 to h11, each in its own thread and dated 100 to 111. Account b holds just b1,
// labelled Work. The cache is built before the constructor body stores these rows, but it is first
// asked inside a test.
class SelectionCacheTest : public ::testing::Test {
protected:
    SelectionCacheTest() {
        storage.insert(account("a"));
        storage.insert(account("b"));
        store("a", "w1", "t1", 10, {"Work"});
        store("a", "w2", "t1", 20, {"DRAFT"});
        store("a", "w3", "t3", 30, {"Work", "TRASH"});
        for (int index = 0; index < 12; ++index) {
            store("a", "h" + std::to_string(index), "th" + std::to_string(index), 100 + index, {"Home"});
        }
        store("b", "b1", "tb", 40, {"Work"});
        summarize("a", "w1");
        summarize("a", "h3");
        summarize("b", "b1");
    }

    // Storing an existing id again replaces its labels, so an empty list takes a label off.
    void store(const std::string& account, const std::string& id, const std::string& thread,
               std::int64_t date, const std::vector<std::string>& labels) {
        const auto record = message(account, id, thread, date);
        MessageRepository(storage.pool()).upsert(record, labelsOf(record, labels));
    }
    void summarize(const std::string& account, const std::string& id) {
        SummaryRepository(storage.pool())
            .upsert({account, id, "About " + id, std::chrono::system_clock::time_point(1s), std::nullopt,
                     std::nullopt});
    }
    std::vector<SelectionCache::Selection> ask() { return cache.selections(mappings, now); }

    // Every connection is watched, those opened before a test counts statements too.
    const bool watched = (watchSqlStatements(), true);
    // Members are initialised in declaration order, so watching starts before the storage opens a
    // connection, and the cache below is destroyed before the storage it reads from.
    StorageTestDatabase storage;
    SelectionCache cache{storage.pool()};
    // A narrow rule over two accounts and a broad one: records and summaries are looked up one by
    // one for the first, read in one pass for the second.
    std::vector<MappingRecord> mappings{mapping("work", labelRule({{"a", "Work"}, {"b", "Work"}})),
                                        mapping("home", labelRule({{"a", "Home"}}))};
};

TEST_F(SelectionCacheTest, SelectsAsTheRepositoryDoesWithSummariesAndDrafts) {
    const auto selections = ask();
    ASSERT_EQ(selections.size(), 2u);
    for (std::size_t index = 0; index < mappings.size(); ++index) {
        const auto expected = storage.pool()->read([&](DatabaseConnection& db) {
            return MessageRepository::matchingMessages(db, mappings[index], now);
        });
        EXPECT_EQ(selections[index]->messages.copies(), expected) << mappings[index].id;
    }
    // Newest first: b1 is dated 40, w2 20 and w1 10. The rule picks whole threads, so the draft w2
    // comes in through w1's Work label, while w3 has the label too but is left out by TRASH.
    EXPECT_EQ(idsOf(selections[0]), (std::vector<std::string>{"b/b1", "a/w2", "a/w1"}));
    const auto& work = *selections[0];
    std::vector<std::string> summarized;
    for (const auto& summary : work.summaries) {
        summarized.push_back(summary->accountId + "/" + summary->gmailMessageId + ": " + summary->summary);
    }
    EXPECT_EQ(summarized, (std::vector<std::string>{"a/w1: About w1", "b/b1: About b1"}));
    // Index 1 is w2, stored with the DRAFT label, and index 2 is w1 from the same thread: being a
    // draft belongs to the message, not the thread.
    EXPECT_TRUE(work.isDraft(work.messages[1]));
    EXPECT_FALSE(work.isDraft(work.messages[2]));
    ASSERT_EQ(selections[1]->summaries.size(), 1u);
    EXPECT_EQ(selections[1]
                  ->summaryOf(*storage.pool()->read(
                      [](DatabaseConnection& db) { return MessageRepository::fetch(db, "a", "h3"); }))
                  ->summary,
              "About h3");
}

TEST_F(SelectionCacheTest, AskedAgainUnchangedItRunsNoStatementAndKeepsEachSelection) {
    const auto first = ask();
    // Created after the first ask, so that the reads which filled the cache are not counted.
    const SqlStatements statements;
    const auto again = ask();
    EXPECT_EQ(again, first);
    for (const char* table : {"messages", "message_labels", "summaries"}) {
        EXPECT_TRUE(statements.naming(table).empty()) << table;
    }
}

// Tree writes of several Smart Folders ask at once: each account is read once for all of them.
TEST_F(SelectionCacheTest, AsksAtOnceReadEachAccountOnce) {
    const SqlStatements statements;
    // Sized before the threads start: each one writes through a reference to its own element,
    // which growing the vector could invalidate.
    std::vector<std::vector<SelectionCache::Selection>> answers(4);
    {
        // Leaving this block joins the threads, since std::jthread joins on destruction, so the
        // answers are complete before they are compared.
        std::vector<std::jthread> askers;
        for (auto& answer : answers) {
            askers.emplace_back([&] { answer = ask(); });
        }
    }
    // Two reads, one for account a and one for b; four separate asks would make eight. The search
    // text has to match the wording of the cache's query.
    EXPECT_EQ(statements.naming("FROM message_labels WHERE account_id = ? ORDER BY message_id").size(), 2u);
    for (const auto& answer : answers) {
        EXPECT_EQ(idsOf(answer[0]), idsOf(answers[0][0]));
        EXPECT_EQ(idsOf(answer[1]), idsOf(answers[0][1]));
    }
}

TEST_F(SelectionCacheTest, AChangeIsReadAgainAndWhatItLeftAloneKeepsItsAddress) {
    const auto first = ask();
    // w4 is dated 50 and lands in front of b1 at 40. It touches account a, which the Home rule
    // reads as well, yet no Home thread changes.
    store("a", "w4", "t4", 50, {"Work"});
    const auto added = ask();
    EXPECT_NE(added[0], first[0]);
    EXPECT_EQ(idsOf(added[0]), (std::vector<std::string>{"a/w4", "b/b1", "a/w2", "a/w1"}));
    EXPECT_EQ(added[1], first[1]) << "read again, and equal";

    // h0 joins h3 as the second summarized Home message. The Work selection does not hold h0, so
    // it keeps its object.
    summarize("a", "h0");
    const auto summarized = ask();
    EXPECT_EQ(summarized[0], added[0]);
    EXPECT_NE(summarized[1], added[1]);
    EXPECT_TRUE(summarized[1]->messages.isSameAs(added[1]->messages)) << "only its summaries changed";
    EXPECT_EQ(summarized[1]->summaries.size(), 2u);
}

TEST_F(SelectionCacheTest, AnotherConnectionsWriteIsSeen) {
    // Fills the cache first; otherwise the last ask would read everything anew and could not show
    // that another pool's write to the same file is noticed.
    ask();
    {
        DatabasePool other(storage.pool()->path());
        other.write([](DatabaseConnection& db) {
            MessageRepository::upsert(db, message("b", "b2", "tb2", 60), {{"b", "b2", "Work"}});
        });
    }
    EXPECT_EQ(idsOf(ask()[0]), (std::vector<std::string>{"b/b2", "b/b1", "a/w2", "a/w1"}));
}

TEST_F(SelectionCacheTest, ARuleWithDatesIsJudgedAgainFromTheKeptMailbox) {
    // "Last 7 days" at a time 7 days after the date holds from that date on.
    const auto weekAfter = [](std::int64_t date) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(date)) + 7 * 24h;
    };
    mappings = {mapping("recent",
                        R"([{"kind":"label","value":"Home","accountId":"a"},{"kind":"op","value":"AND"},)"
                        R"({"kind":"timeRange","value":"last 7 days"}])")};
    EXPECT_EQ(cache.selections(mappings, weekAfter(100)).front()->messages.size(), 12u);
    const SqlStatements statements;
    // Moving the moment on by six seconds moves the inclusive cutoff from 100 to 106: h0 to h5
    // drop out and h6 to h11 stay. The labels are already kept, so judging the rule again needs no
    // statement on message_labels.
    const auto later = cache.selections(mappings, weekAfter(106));
    EXPECT_EQ(idsOf(later.front()),
              (std::vector<std::string>{"a/h11", "a/h10", "a/h9", "a/h8", "a/h7", "a/h6"}));
    EXPECT_TRUE(statements.naming("message_labels").empty());
}

// Asked at later moments, a rule on the last days keeps its selection, without judging a thread,
// while no stored date crossed its cutoff; one crossing, forwards or back, changes it, and a
// change in between is judged at the moment of the ask. Each is the selection made afresh.
TEST_F(SelectionCacheTest, ARuleOnTheLastDaysKeepsItsSelectionUntilADateCrossesItsCutoff) {
    mappings = {mapping("recent",
                        R"([{"kind":"label","value":"Home","accountId":"a"},{"kind":"op","value":"AND"},)"
                        R"({"kind":"timeRange","value":"last 7 days"}])")};
    // The moment at which "last 7 days" holds from `date` on.
    const auto cutoffAt = [](double date) {
        // Seven days are 604,800 seconds, so cutoffAt(99.5) is the moment 604,899.5. The cast is
        // needed because a duration counted in double does not convert implicitly to one counted
        // in integers.
        return std::chrono::system_clock::time_point(std::chrono::seconds(7 * 86'400)) +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(
                   std::chrono::duration<double>(date));
    };
    // Rows run in order on one cache and database, so stored messages add up. At 101.5, h0, h1 and
    // the new h21 (dated 101) lie before the cutoff, leaving h2 to h11 and h20, which makes 11.
    // Back at 99.0 they return: the twelve original messages plus h20 and h21 make 14.
    const struct {
        const char* name;
        double cutoff;
        std::function<void()> change;
        std::size_t selected;
        bool kept;
    } asks[] = {
        {"every date within", 99.5, {}, 12, false},
        {"the cutoff moved, no date crossed", 99.9, {}, 12, true},
        {"the cutoff onto the first date", 100, {}, 12, true},
        {"the first date left behind", 100.5, {}, 11, false},
        {"a message stored in between", 100.7, [&] { store("a", "h20", "th20", 120, {"Home"}); }, 12, false},
        {"then nothing crossed", 100.9, {}, 12, true},
        {"a new message dated where the cutoff then moves", 101.5,
         [&] { store("a", "h21", "th21", 101, {"Home"}); }, 11, false},
        {"the clock set back over two dates", 99.0, {}, 14, false},
    };
    std::optional<SelectionCache::Selection> earlier;
    for (const auto& each : asks) {
        if (each.change) {
            each.change();
        }
        // Starts after the change, whose own statements would otherwise be counted, and is checked
        // before the fresh cache below reads the tables.
        const SqlStatements statements;
        const auto made = cache.selections(mappings, cutoffAt(each.cutoff)).front();
        if (each.kept) {
            for (const char* table : {"messages", "message_labels", "summaries"}) {
                EXPECT_TRUE(statements.naming(table).empty()) << each.name << ": " << table;
            }
        }
        EXPECT_EQ(made->messages.size(), each.selected) << each.name;
        // The first row has no earlier selection, so its comparison is false, as its kept flag
        // says.
        EXPECT_EQ(earlier && made == *earlier, each.kept) << each.name;
        EXPECT_EQ(*made, *SelectionCache(storage.pool()).selections(mappings, cutoffAt(each.cutoff)).front())
            << each.name;
        earlier = made;
    }
}

// Whatever changed and however, in this process or in another, a kept selection is the one a
// cache that kept nothing makes.
TEST_F(SelectionCacheTest, EverySelectionIsTheOneMadeAfreshAfterEachChange) {
    mappings.push_back(mapping("recent",
                               R"([{"kind":"label","value":"Home","accountId":"a"},)"
                               R"({"kind":"op","value":"AND"},{"kind":"timeRange","value":"last 1 day"}])"));
    const auto execute = [&](const std::string& sql) {
        storage.pool()->write([&](DatabaseConnection& db) { db.executeScript(sql); });
    };
    // Changes build on one another in this order. For instance, w5 joins t1 first, then w1 loses
    // Work, and as neither w2 nor w5 carries it the whole thread leaves the selection.
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a new message in a selected thread", [&] { store("a", "w5", "t1", 25, {}); }},
        {"a thread's label taken off its only carrier", [&] { store("a", "w1", "t1", 10, {}); }},
        {"a label put on a thread no rule took", [&] { store("a", "x1", "tx", 5, {"Work"}); }},
        {"a message opened", [&] { MessageRepository(storage.pool()).markRawCached("a", "h2", now); }},
        {"a message given another subject",
         [&] { execute("UPDATE messages SET subject = 'Other' WHERE message_id = 'h3'"); }},
        {"a summary stored and one removed",
         [&] {
             summarize("a", "h5");
             execute("DELETE FROM summaries WHERE gmail_message_id = 'h3'");
         }},
        {"a message put in the trash", [&] { store("a", "h6", "th6", 106, {"Home", "TRASH"}); }},
        {"a message removed", [&] { execute("DELETE FROM messages WHERE message_id = 'h7'"); }},
        {"a message given a date that leaves the recent ones",
         [&] { execute("UPDATE messages SET internal_date = 1 WHERE message_id = 'h11'"); }},
        {"messages and a summary changed by another program",
         [&] {
             // Runs the sqlite3 program in a process of its own, so the test needs it on the PATH,
             // and the write goes through none of this process's connections.
             const std::string command =
                 "sqlite3 '" + storage.pool()->path() +
                 "' \"INSERT INTO messages (account_id, message_id, thread_id, internal_date, raw_cached, "
                 "keep_downloaded) VALUES ('b', 'b9', 'tb9', 90, 0, 0); INSERT INTO message_labels VALUES "
                 "('b', 'b9', 'Work'); UPDATE summaries SET summary = 'Changed' WHERE gmail_message_id = "
                 "'b1';\"";
             ASSERT_EQ(std::system(command.c_str()), 0);
         }},
        {"an account removed", [&] { execute("DELETE FROM accounts WHERE id = 'b'"); }},
    };
    // One day after 100, which puts the cutoff of "last 1 day" at 100: h0 to h11 start inside it,
    // and h11 leaves when its date becomes 1. The moment stays fixed, so differences come from
    // stored rows alone.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(100 + 86'400));
    cache.selections(mappings, at);
    for (const auto& each : cases) {
        each.change();
        const auto kept = cache.selections(mappings, at);
        SelectionCache fresh(storage.pool());
        const auto made = fresh.selections(mappings, at);
        for (std::size_t index = 0; index < mappings.size(); ++index) {
            EXPECT_EQ(*kept[index], *made[index]) << each.name << ": " << mappings[index].id;
            // The repository serves as a second reference, since an error shared by both caches
            // would pass the comparison above.
            EXPECT_EQ(kept[index]->messages.copies(), storage.pool()->read([&](DatabaseConnection& db) {
                return MessageRepository::matchingMessages(db, mappings[index], at);
            })) << each.name
                << ": " << mappings[index].id;
        }
    }
}

// A change is read message by message: the account is never read again whole, only the rows
// the change touched, and a Smart Folder whose messages it left alone keeps its selection.
TEST_F(SelectionCacheTest, AChangeReadsOnlyTheMessagesItTouched) {
    const auto first = ask();
    const auto wholeAccountReads = [](const SqlStatements& statements) {
        return statements.naming("FROM message_labels WHERE account_id = ? ORDER BY message_id").size();
    };
    const auto recordReads = [](const SqlStatements& statements) {
        return statements.naming("FROM messages WHERE rowid").size();
    };
    std::vector<SelectionCache::Selection> opened;
    {
        const SqlStatements statements;
        MessageRepository(storage.pool()).markRawCached("a", "h4", now);
        opened = ask();
        EXPECT_EQ(wholeAccountReads(statements), 0u);
        EXPECT_TRUE(statements.naming("message_labels").empty()) << "an opening changes no rule's facts";
        EXPECT_EQ(recordReads(statements), 1u);
    }
    EXPECT_EQ(opened[0], first[0]);
    ASSERT_EQ(opened[1]->messages.size(), first[1]->messages.size());
    for (std::size_t index = 0; index < opened[1]->messages.size(); ++index) {
        // Just h4 has its flag set and gets a new record object; the other eleven are the same
        // objects as in the first selection.
        const bool isOpened = opened[1]->messages[index].messageId == "h4";
        EXPECT_EQ(opened[1]->messages[index].rawCached, isOpened);
        EXPECT_EQ(opened[1]->messages.shared()[index] == first[1]->messages.shared()[index], !isOpened)
            << "the records it left alone are shared";
    }
    {
        const SqlStatements statements;
        store("a", "w6", "t6", 70, {"Work"});
        const auto added = ask();
        EXPECT_EQ(wholeAccountReads(statements), 0u);
        EXPECT_EQ(recordReads(statements), 1u);
        EXPECT_EQ(idsOf(added[0]), (std::vector<std::string>{"a/w6", "b/b1", "a/w2", "a/w1"}));
        // Compared with opened rather than first, because opening h4 had already replaced the Home
        // selection.
        EXPECT_EQ(added[1], opened[1]);
    }
}

} // namespace
} // namespace corvane::testing
