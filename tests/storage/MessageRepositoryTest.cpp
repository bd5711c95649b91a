/*
 * Checks how messages and their labels are stored, selected by rule or by label, and marked as
 * cached. The fixture creates two accounts before each test, and helpers then store threads and
 * evaluate a rule inside a pool read at a fixed time, so relative date ranges give the same answer
 * on any day. Selections are compared as account/message ids, newest first with undated messages
 * last, while fetchAllMessages sorts the other way.
 */
#include "core/storage/MessageRepository.h"

#include "core/storage/AccountRepository.h"
#include "core/storage/DatabaseError.h"
#include "tests/support/StorageTestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::labelsOf;
using testing::message;

// Seconds since the epoch. Fixture dates are set relative to this value, and it is also the time
// handed to the rule evaluation.
constexpr std::int64_t now = 1'700'000'000;
constexpr std::int64_t day = 86'400;

class MessageRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Accounts have to exist first: an upsert for an unknown account throws, as a later test
        // checks.
        AccountRepository accounts(storage.pool());
        accounts.upsert(testing::account("A"));
        accounts.upsert(testing::account("B"));
    }

    void store(const std::string& accountId, const std::string& id, const std::string& thread,
               std::optional<std::int64_t> date, const std::vector<std::string>& labels) {
        // The label rows are derived from the record itself, so their account and message ids
        // agree with the message they are saved with.
        const auto record = message(accountId, id, thread, date);
        messages.upsert(record, labelsOf(record, labels));
    }

    // Threads of account A around label L, one of account B with label M.
    void storeFixture() {
        // In t1 only m1a carries L, which shows whether the rest of the thread follows and whether
        // trashed m1c stays out. In t6 the label sits on the old message and the recent date on
        // the other, while t7 has the label and only an old message. In t9 the label L belongs to
        // account B, to catch a query that forgets the account.
        store("A", "m1a", "t1", 100, {"L"});
        store("A", "m1b", "t1", 300, {});
        store("A", "m1c", "t1", 200, {"TRASH"});
        store("A", "m2", "t2", 400, {"X"});
        store("A", "m3", "t3", std::nullopt, {"L"});
        store("A", "m4", "t4", 250, {"L", "SPAM"});
        store("A", "m6a", "t6", now - 30 * day, {"L"});
        store("A", "m6b", "t6", now - day, {});
        store("A", "m7", "t7", now - 30 * day, {"L"});
        store("A", "m8", "t8", 500, {"TRASH"});
        store("B", "m5", "t5", 300, {"M"});
        store("B", "m9", "t9", 300, {"L"});
    }

    std::vector<std::string> selection(const std::string& rule) {
        const MappingRecord folder = testing::mapping("f", rule);
        const auto selected = storage.pool()->read([&](DatabaseConnection& db) {
            // Takes the open connection and the time as arguments, so the rule sees `now` and not
            // the real clock.
            return MessageRepository::matchingMessages(db, folder, system_clock::time_point{seconds{now}});
        });
        return ids(selected);
    }

    static std::vector<std::string> ids(const std::vector<MessageRecord>& records) {
        std::vector<std::string> result;
        for (const auto& record : records) {
            result.push_back(record.accountId + "/" + record.messageId);
        }
        return result;
    }

    testing::StorageTestDatabase storage;
    MessageRepository messages{storage.pool()};
};

TEST_F(MessageRepositoryTest, RuleSelectsWholeThreadsWithoutTheirTrashAndSpam) {
    storeFixture();
    // L on m1a brings in m1b but not m1c, which is in the trash; m4 drops out as spam. B/m9 is
    // absent because L is named for A only. The dates of m6a and m7 are equal, as are those of m1b
    // and m5, so the list pins the order of ties too.
    EXPECT_THAT(selection(testing::labelRule({{"A", "L"}, {"B", "M"}})),
                ElementsAre("A/m6b", "A/m6a", "A/m7", "A/m1b", "B/m5", "A/m1a", "A/m3"));

    // A date condition is met by one message's own date, and its whole thread comes along.
    const std::string recentL =
        R"([{"kind":"label","value":"L","accountId":"A"},{"kind":"op","value":"AND"},)"
        R"({"kind":"timeRange","value":"last 7 days"}])";
    // No single message of t6 meets both conditions: m6a has the label but is 30 days old, and m6b
    // is one day old without it. The label counts for the thread, so t6 passes, while t7 has
    // nothing recent.
    EXPECT_THAT(selection(recentL), ElementsAre("A/m6b", "A/m6a"));

    // Naming TRASH selects its threads but never a message that is itself in the trash.
    EXPECT_THAT(selection(testing::labelRule({{"A", "TRASH"}})), ElementsAre("A/m1b", "A/m1a"));
    EXPECT_THAT(selection(R"([{"kind":"label","value":"L"}])"), IsEmpty())
        << "no account named, nothing selected";
    EXPECT_THAT(selection("not json"), IsEmpty());

    const MappingRecord folder = testing::mapping("f", testing::labelRule({{"B", "M"}}));
    // This call takes no time argument; the rule has no date range, so the result is still fixed.
    EXPECT_THAT(ids(messages.fetchAll(folder)), ElementsAre("B/m5"));
}

TEST_F(MessageRepositoryTest, LabelThreadQueriesCountMessagesOfLabelledThreads) {
    storeFixture();
    EXPECT_THAT(ids(messages.fetchAll("A", "L")),
                ElementsAre("A/m6b", "A/m6a", "A/m7", "A/m1b", "A/m1a", "A/m3"));
    EXPECT_EQ(messages.countMessages("A", "L"), 6);
    // The two are m1a and m1b, counted through the trashed m1c in their thread.
    EXPECT_EQ(messages.countMessages("A", "TRASH"), 2) << "a thread wholly in the trash counts nothing";
    EXPECT_EQ(messages.countMessages("A", "nobody"), 0);
    EXPECT_EQ(messages.countMessages("B", "L"), 1);

    EXPECT_THAT(ids(messages.fetchAllMessages()).front(), "A/m3") << "no date sorts first in ascending order";
}

TEST_F(MessageRepositoryTest, UpsertKeepsCorvanesOwnStateAndReplacesGmailsMetadata) {
    MessageRecord first = message("A", "m", "t", 1000);
    first.rawCached = true;
    first.keepDownloaded = true;
    first.lastOpenedAt = 5;
    first.subject = "Hello";
    // INBOX is given twice; a repeated label must not make the save fail.
    messages.upsert(first, labelsOf(first, {"INBOX", "INBOX", "L"}));
    EXPECT_EQ(messages.fetch("A", "m")->createdAt, 1000) << "falls back to the internal date";

    // Leaves the cache marks, last opening and subject unset. The marks and the opening time have
    // to survive from the first save, whereas the subject is replaced by the empty one. The
    // creation date stays 1000 although 3000 is offered.
    MessageRecord again = message("A", "m", "t2", 2000);
    again.createdAt = 3000;
    messages.upsert(again, {});
    const auto stored = messages.fetch("A", "m");
    ASSERT_TRUE(stored);
    MessageRecord expected = again;
    expected.createdAt = 1000;
    expected.rawCached = true; // the cached copy on disk is still there for eviction to find
    expected.keepDownloaded = true;
    expected.lastOpenedAt = 5;
    EXPECT_EQ(*stored, expected);
    EXPECT_THAT(messages.draftMessageIds("A"), IsEmpty());
    EXPECT_EQ(messages.countMessages("A", "INBOX"), 0) << "labels replaced by the empty list";

    MessageRecord dated = message("A", "n", "t", std::nullopt);
    dated.createdAt = 42;
    messages.upsert(dated, labelsOf(dated, {"DRAFT", "SCHEDULED"}));
    EXPECT_EQ(messages.fetch("A", "n")->createdAt, 42);
    EXPECT_THAT(messages.draftMessageIds("A"), ElementsAre("n"));
    EXPECT_THAT(messages.scheduledMessageIds("A"), ElementsAre("n"));

    // A row stored without any date takes the fallback once one is known.
    messages.upsert(message("A", "u", "t", std::nullopt), {});
    EXPECT_EQ(messages.fetch("A", "u")->createdAt, std::nullopt);
    messages.upsert(message("A", "u", "t", 7000), {});
    EXPECT_EQ(messages.fetch("A", "u")->createdAt, 7000) << "the internal date";
    messages.upsert(message("A", "v", "t", std::nullopt), {});
    // Here both dates arrive for a row that has no creation date. With the cases above this gives
    // the order of choice: the stored value, then the record's own, then the internal date.
    MessageRecord named = message("A", "v", "t", 8000);
    named.createdAt = 99;
    messages.upsert(named, {});
    EXPECT_EQ(messages.fetch("A", "v")->createdAt, 99) << "the record's own date before the internal date";
}

TEST_F(MessageRepositoryTest, FailedUpsertChangesNeitherTheMessageNorItsLabels) {
    const auto stored = message("A", "m", "t", 1);
    messages.upsert(stored, labelsOf(stored, {"INBOX"}));
    MessageRecord changed = stored;
    changed.subject = "changed";
    // The second label row names a message that was never stored. The new subject and the labels
    // go in together or not at all, so after the throw both must read as before.
    EXPECT_THROW(messages.upsert(changed, {{"A", "m", "L"}, {"A", "other", "L"}}), DatabaseError);
    MessageRecord unchanged = stored;
    // The first save filled this in from the internal date, so the expected record needs it as
    // well.
    unchanged.createdAt = 1;
    EXPECT_EQ(messages.fetch("A", "m"), unchanged);
    EXPECT_EQ(messages.countMessages("A", "INBOX"), 1);
    EXPECT_THROW(messages.upsert(message("nobody", "m", "t", 1), {}), DatabaseError);
}

TEST_F(MessageRepositoryTest, RawCopyMarks) {
    messages.upsert(message("A", "m", "t", 1), {});
    // The half second is dropped: 77.5 is stored as 77.
    messages.markRawCached("A", "m", system_clock::time_point{seconds{77}} + 500ms);
    EXPECT_NO_THROW(messages.markRawCached("A", "missing", system_clock::now()));
    auto stored = messages.fetch("A", "m");
    EXPECT_TRUE(stored->rawCached);
    EXPECT_EQ(stored->lastOpenedAt, 77);
    EXPECT_THAT(ids(messages.cachedMessages()), ElementsAre("A/m"));

    // Eviction clears the cached mark but keeps the time of last opening.
    messages.markRawEvicted("A", "m");
    stored = messages.fetch("A", "m");
    EXPECT_FALSE(stored->rawCached);
    EXPECT_EQ(stored->lastOpenedAt, 77);
    EXPECT_THAT(messages.cachedMessages(), IsEmpty());
}

} // namespace
} // namespace corvane
