#include "core/storage/SelectionCache.h"

#include "core/storage/MessageRepository.h"
#include "core/storage/SummaryRepository.h"
#include "tests/support/SqlStatements.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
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
        EXPECT_EQ(selections[index]->messages.records(), expected) << mappings[index].id;
    }
    EXPECT_EQ(idsOf(selections[0]), (std::vector<std::string>{"b/b1", "a/w2", "a/w1"}));
    const auto& work = *selections[0];
    std::vector<std::string> summarized;
    for (const auto& summary : work.summaries) {
        summarized.push_back(summary.accountId + "/" + summary.gmailMessageId + ": " + summary.summary);
    }
    EXPECT_EQ(summarized, (std::vector<std::string>{"a/w1: About w1", "b/b1: About b1"}));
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
    std::vector<std::vector<SelectionCache::Selection>> answers(4);
    {
        std::vector<std::jthread> askers;
        for (auto& answer : answers) {
            askers.emplace_back([&] { answer = ask(); });
        }
    }
    EXPECT_EQ(statements.naming("FROM message_labels WHERE account_id = ? ORDER BY message_id").size(), 2u);
    for (const auto& answer : answers) {
        EXPECT_EQ(idsOf(answer[0]), idsOf(answers[0][0]));
        EXPECT_EQ(idsOf(answer[1]), idsOf(answers[0][1]));
    }
}

TEST_F(SelectionCacheTest, AChangeIsReadAgainAndWhatItLeftAloneKeepsItsAddress) {
    const auto first = ask();
    store("a", "w4", "t4", 50, {"Work"});
    const auto added = ask();
    EXPECT_NE(added[0], first[0]);
    EXPECT_EQ(idsOf(added[0]), (std::vector<std::string>{"a/w4", "b/b1", "a/w2", "a/w1"}));
    EXPECT_EQ(added[1], first[1]) << "read again, and equal";

    summarize("a", "h0");
    const auto summarized = ask();
    EXPECT_EQ(summarized[0], added[0]);
    EXPECT_NE(summarized[1], added[1]);
    EXPECT_TRUE(summarized[1]->messages.isSameAs(added[1]->messages)) << "only its summaries changed";
    EXPECT_EQ(summarized[1]->summaries.size(), 2u);
}

TEST_F(SelectionCacheTest, AnotherConnectionsWriteIsSeen) {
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
    const auto later = cache.selections(mappings, weekAfter(106));
    EXPECT_EQ(idsOf(later.front()),
              (std::vector<std::string>{"a/h11", "a/h10", "a/h9", "a/h8", "a/h7", "a/h6"}));
    EXPECT_TRUE(statements.naming("message_labels").empty());
}

} // namespace
} // namespace corvane::testing
