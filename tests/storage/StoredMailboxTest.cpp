#include "core/storage/StoredMailbox.h"

#include "core/storage/MessageRepository.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane::testing {
namespace {

class StoredMailboxTest : public ::testing::Test {
protected:
    StoredMailboxTest() {
        storage.insert(account("a"));
        storage.insert(account("b"));
        const auto store = [&](std::string id, std::string thread, std::int64_t date,
                               std::vector<std::string> labels) {
            const auto record = message("a", std::move(id), std::move(thread), date);
            MessageRepository(storage.pool()).upsert(record, labelsOf(record, labels));
        };
        store("m1", "t1", 10, {"Work"});
        store("m2", "t1", 20, {"INBOX"});
        store("m3", "t1", 30, {"TRASH"});
        store("m4", "t2", 40, {"Binned", "SPAM"});
        store("m5", "t3", 50, {"INBOX"});
        store("other", "t1", 60, {});
        MessageRepository(storage.pool()).upsert(message("b", "b1", "t1", 70), {{"b", "b1", "Work"}});
    }

    StorageTestDatabase storage;
};

// The counts answer from memory what one count query per label answers from the database.
TEST_F(StoredMailboxTest, LabelCountsAgreeWithTheCountQuery) {
    const auto counts = storage.pool()->read(
        [](DatabaseConnection& db) { return StoredMailbox::read(db, "a").labelCounts(); });
    for (const char* label : {"Work", "INBOX", "TRASH", "Binned", "SPAM", "Absent"}) {
        const auto found = counts.find(label);
        EXPECT_EQ(found == counts.end() ? 0 : found->second,
                  MessageRepository(storage.pool()).countMessages("a", label))
            << label;
    }
}

TEST_F(StoredMailboxTest, SelectionTakesWholeThreadsWithoutTrashAndTheirRecords) {
    const CompiledRule rule(MappingRule::tokens(labelRule({{"a", "Work"}})));
    const auto records = storage.pool()->read([&](DatabaseConnection& db) {
        const StoredMailbox mailbox = StoredMailbox::read(db, "a");
        const std::vector<bool> selected = mailbox.select(rule, std::chrono::system_clock::now());
        return mailbox.records(db, &selected);
    });
    std::vector<std::string> ids;
    for (const auto& record : records) {
        ids.push_back(record.messageId);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m2", "other"}));
}

// A few flagged messages are looked up one by one, many are read in one pass: either way the
// records are the stored ones.
TEST_F(StoredMailboxTest, RecordsOfFewOrManyFlaggedMessagesAreTheStoredOnes) {
    const std::vector<std::vector<std::string>> cases{
        {}, {"m5"}, {"m1", "other"}, {"m1", "m2", "m4", "other"}};
    for (const auto& flagged : cases) {
        const auto records = storage.pool()->read([&](DatabaseConnection& db) {
            const StoredMailbox mailbox = StoredMailbox::read(db, "a");
            // Positions follow message id order: m1 m2 m3 m4 m5 other.
            const std::vector<std::string> order{"m1", "m2", "m3", "m4", "m5", "other"};
            std::vector<bool> wanted(mailbox.size(), false);
            for (std::size_t position = 0; position < order.size(); ++position) {
                wanted[position] =
                    std::find(flagged.begin(), flagged.end(), order[position]) != flagged.end();
            }
            auto records = mailbox.records(db, &wanted);
            std::sort(records.begin(), records.end(), [](const MessageRecord& a, const MessageRecord& b) {
                return a.messageId < b.messageId;
            });
            return records;
        });
        std::vector<MessageRecord> expected;
        for (const auto& id : flagged) {
            expected.push_back(*MessageRepository(storage.pool()).fetch("a", id));
        }
        EXPECT_EQ(records, expected) << flagged.size() << " flagged";
    }
}

} // namespace
} // namespace corvane::testing
