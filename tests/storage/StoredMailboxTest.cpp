#include "core/storage/StoredMailbox.h"

#include "core/storage/DatabasePool.h"
#include "core/storage/MessageRepository.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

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

// What a mailbox answers, whatever its positions: its messages with their flags, the records its
// positions read, its label counts and what a few rules select, each by message id.
std::vector<std::string> answersOf(DatabaseConnection& db, const StoredMailbox& mailbox) {
    std::vector<std::string> answers;
    for (std::size_t position = 0; position < mailbox.size(); ++position) {
        if (!mailbox.isGone(position)) {
            answers.push_back(std::string(mailbox.messageId(position)) +
                              (mailbox.isDraft(position) ? " draft" : "") +
                              (mailbox.isScheduled(position) ? " scheduled" : ""));
        }
    }
    std::sort(answers.begin(), answers.end());
    auto records = mailbox.records(db);
    std::sort(records.begin(), records.end(),
              [](const MessageRecord& a, const MessageRecord& b) { return a.messageId < b.messageId; });
    for (const auto& record : records) {
        answers.push_back("record " + record.messageId + " " + record.threadId);
    }
    for (const auto& [label, count] : mailbox.labelCounts()) {
        answers.push_back("count " + label + " " + std::to_string(count));
    }
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(100));
    for (const auto& rule :
         {labelRule({{"a", "Work"}}), labelRule({{"a", "INBOX"}, {"a", "Fresh"}}),
          std::string(R"([{"kind":"label","value":"INBOX","accountId":"a"},{"kind":"op","value":"AND"},)"
                      R"({"kind":"timeRange","value":"last 1 day"}])")}) {
        std::vector<std::string> ids;
        const auto flags = mailbox.select(CompiledRule(MappingRule::tokens(rule)), now);
        for (std::size_t position = 0; position < flags.size(); ++position) {
            if (flags[position]) {
                ids.emplace_back(mailbox.messageId(position));
            }
        }
        std::sort(ids.begin(), ids.end());
        std::string selected = "selected by " + rule + ":";
        for (const auto& id : ids) {
            selected += " " + id;
        }
        answers.push_back(selected);
    }
    return answers;
}

// A mailbox patched with the messages a write changed answers as one read afresh would, and every
// earlier message keeps its position.
TEST_F(StoredMailboxTest, APatchedMailboxAnswersAsOneReadAfresh) {
    const auto store = [&](std::string id, std::string thread, std::optional<std::int64_t> date,
                           std::vector<std::string> labels) {
        const auto record = message("a", std::move(id), std::move(thread), date);
        MessageRepository(storage.pool()).upsert(record, labelsOf(record, labels));
    };
    const auto execute = [&](const std::string& sql) {
        storage.pool()->write([&](DatabaseConnection& db) { db.executeScript(sql); });
    };
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a message joins a thread and brings its label", [&] { store("m0", "t3", 45, {"Work"}); }},
        {"two messages start a thread of their own",
         [&] {
             storage.pool()->write([](DatabaseConnection& db) {
                 for (const char* id : {"n1", "z9"}) {
                     const auto record = message("a", id, "t-new", 80);
                     MessageRepository::upsert(db, record, labelsOf(record, {"Fresh", "INBOX"}));
                 }
             });
         }},
        {"a message removed", [&] { execute("DELETE FROM messages WHERE message_id = 'm2'"); }},
        {"the removed message stored again", [&] { store("m2", "t1", 20, {"INBOX"}); }},
        {"a label taken off", [&] { store("m1", "t1", 10, {"INBOX"}); }},
        {"a message moved to another thread", [&] { store("m5", "t2", 50, {"INBOX"}); }},
        {"a message put in the trash and another made a draft",
         [&] {
             store("m1", "t1", 10, {"INBOX", "TRASH"});
             store("other", "t1", 60, {"DRAFT", "SCHEDULED"});
         }},
        {"a date taken away", [&] { store("m0", "t3", std::nullopt, {"Work"}); }},
        {"the last message of a thread removed",
         [&] { execute("DELETE FROM messages WHERE message_id = 'm4'"); }},
    };
    auto earlier = storage.pool()->read([](DatabaseConnection& db) { return StoredMailbox::read(db, "a"); });
    for (const auto& each : cases) {
        const std::uint64_t before = storage.pool()->changePoint();
        each.change();
        const auto changed = storage.pool()->changesSince(before).of("a").mailbox;
        ASSERT_FALSE(changed.empty()) << each.name;
        storage.pool()->read([&](DatabaseConnection& db) {
            const auto copied = earlier.patched(db, changed);
            // Patched in place, from a copy that nothing else holds.
            auto patched = StoredMailbox(earlier).patched(db, changed);
            EXPECT_EQ(answersOf(db, patched), answersOf(db, StoredMailbox::read(db, "a"))) << each.name;
            EXPECT_EQ(answersOf(db, copied), answersOf(db, patched)) << each.name;
            ASSERT_GE(patched.size(), earlier.size()) << each.name;
            for (std::size_t position = 0; position < patched.size(); ++position) {
                EXPECT_EQ(patched.positionOf(patched.messageId(position)), position) << each.name;
                if (position < earlier.size()) {
                    EXPECT_EQ(patched.messageId(position), earlier.messageId(position)) << each.name;
                }
            }
            earlier = std::move(patched);
        });
    }
}

} // namespace
} // namespace corvane::testing
