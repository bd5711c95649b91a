#include "core/sync/GmailSyncEngine.h"

#include "core/base/CancellationError.h"
#include "core/gmail/GmailAPIError.h"
#include "core/model/AccountSyncError.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "tests/support/StorageTestDatabase.h"
#include "tests/sync/MailboxGmailService.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

using testing::labelRule;
using testing::MailboxGmailService;
using testing::StorageTestDatabase;

const std::chrono::system_clock::time_point now{std::chrono::seconds{1'700'000'000}};

GmailMessageMetadata gmailMessage(std::string id, std::string threadId, std::vector<std::string> labels,
                                  std::int64_t date = 1'600'000'000) {
    GmailMessageMetadata message;
    message.id = std::move(id);
    message.threadId = std::move(threadId);
    message.labelIds = std::move(labels);
    message.internalDate = date;
    message.subject = "Subject of " + message.id;
    message.fromName = "Ann";
    message.fromEmail = "ann@example.com";
    message.sizeEstimate = 10;
    return message;
}

class GmailSyncEngineTest : public ::testing::Test {
protected:
    GmailSyncEngineTest() : gmail(std::make_shared<MailboxGmailService>()), engine(storage.pool(), gmail) {
        AccountRepository(storage.pool()).upsert(testing::account("a"));
        AccountRepository(storage.pool()).upsert(testing::account("b"));
    }

    AccountRecord storedAccount(const std::string& id) {
        return *AccountRepository(storage.pool()).fetch(id);
    }

    std::set<std::string> storedIds(const std::string& accountId) {
        std::set<std::string> ids;
        for (const auto& m : MessageRepository(storage.pool()).fetchAllMessages()) {
            if (m.accountId == accountId) {
                ids.insert(m.messageId);
            }
        }
        return ids;
    }

    std::set<std::string> idsUnder(const std::string& accountId, const std::string& labelId) {
        return storage.pool()->read(
            [&](DatabaseConnection& db) { return MessageRepository::messageIds(db, accountId, labelId); });
    }

    std::vector<std::string> eventMessages() {
        // In insertion order: events of one second tie on their time.
        return storage.pool()->read([](DatabaseConnection& db) {
            std::vector<std::string> messages;
            db.forEachRow("SELECT message FROM activity_events ORDER BY id", {},
                          [&](const DatabaseRow& row) { messages.push_back(row.text("message")); });
            return messages;
        });
    }

    void addMapping(const std::string& id, const std::string& rule, const std::string& name = "Folder") {
        MappingRepository(storage.pool()).upsert(testing::mapping(id, rule, name));
    }

    StorageTestDatabase storage;
    std::shared_ptr<MailboxGmailService> gmail;
    GmailSyncEngine engine;
};

TEST_F(GmailSyncEngineTest, FullSyncStoresEveryListedThreadOnceAndTheCursorReadBeforehand) {
    gmail->put("a", gmailMessage("m1", "t1", {"INBOX", "Label_1"}));
    gmail->put("a", gmailMessage("m2", "t1", {"SENT"})); // same thread, none of the rule's labels
    gmail->put("a", gmailMessage("m3", "t2", {"Label_1"}));
    gmail->put("a", gmailMessage("m4", "t3", {"INBOX"}));
    gmail->put("a", gmailMessage("m5", "t4", {"Label_9"})); // never listed
    gmail->setHistoryId("900");
    addMapping("single", labelRule({{"a", "INBOX"}, {"a", "Label_1"}}));
    addMapping("shared", labelRule({{"a", "INBOX"}, {"b", "INBOX"}}), "Shared");

    std::vector<std::pair<std::size_t, std::size_t>> progress;
    engine.initialSync(storedAccount("a"), now,
                       [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); });

    EXPECT_EQ(storedIds("a"), (std::set<std::string>{"m1", "m2", "m3", "m4"}));
    EXPECT_EQ(idsUnder("a", "SENT"), (std::set<std::string>{"m2"}));
    EXPECT_EQ(gmail->requests("thread"), 3 + 2) << "t1..t3 for one Smart Folder, t1 and t3 for the other";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().second, 3u);

    const auto account = storedAccount("a");
    EXPECT_EQ(account.lastHistoryId, "900");
    EXPECT_EQ(account.updatedAt, 1'700'000'000);
    EXPECT_EQ(eventMessages(), (std::vector<std::string>{"Full account sync"}));

    const auto single = *MappingRepository(storage.pool()).fetch("single");
    EXPECT_EQ(single.lastSyncAt, 1'700'000'000);
    const auto shared = *MappingRepository(storage.pool()).fetch("shared");
    EXPECT_FALSE(shared.lastSyncAt.has_value()) << "a Smart Folder of several accounts is not marked";

    const auto stored = *MessageRepository(storage.pool()).fetch("a", "m1");
    EXPECT_EQ(stored.subject, "Subject of m1");
    EXPECT_EQ(stored.internalDate, 1'600'000'000);
}

TEST_F(GmailSyncEngineTest, ReconcileDropsLabelsGmailNoLongerListsAndOrphansWithThem) {
    addMapping("f", labelRule({{"a", "Label_1"}, {"a", "Label_2"}}));
    gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
    gmail->put("a", gmailMessage("m2", "t2", {"Label_1", "INBOX"}));
    gmail->put("a", gmailMessage("m3", "t3", {"Label_2"}));
    gmail->put("a", gmailMessage("m4", "t3", {})); // shares a labelled thread: stays
    engine.initialSync(storedAccount("a"), now);
    ASSERT_EQ(storedIds("a"), (std::set<std::string>{"m1", "m2", "m3", "m4"}));

    gmail->put("a", gmailMessage("m1", "t1", {}));        // lost its label
    gmail->put("a", gmailMessage("m2", "t2", {"INBOX"})); // lost Label_1, keeps INBOX
    gmail->remove("a", "m3");                             // Label_2 is now empty
    engine.sync(*MappingRepository(storage.pool()).fetch("f"), "a");

    EXPECT_EQ(storedIds("a"), (std::set<std::string>{"m2"}))
        << "m1 orphaned; m3 and m4 left with the emptied label";
    EXPECT_TRUE(idsUnder("a", "Label_1").empty());
    EXPECT_EQ(idsUnder("a", "INBOX"), (std::set<std::string>{"m2"}));
    EXPECT_TRUE(idsUnder("a", "Label_2").empty());
}

TEST_F(GmailSyncEngineTest, AFailedThreadFetchFailsTheListingAndDeletesNothing) {
    addMapping("f", labelRule({{"a", "Label_1"}}));
    gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
    gmail->put("a", gmailMessage("m2", "t2", {"Label_1"}));
    engine.initialSync(storedAccount("a"), now);

    gmail->remove("a", "m1");
    gmail->put("a", gmailMessage("m3", "t3", {"Label_1"}));
    gmail->failThread("t3");
    EXPECT_THROW(engine.sync(*MappingRepository(storage.pool()).fetch("f"), "a"), GmailAPIError);
    EXPECT_EQ(storedIds("a"), (std::set<std::string>{"m1", "m2"}));
}

TEST_F(GmailSyncEngineTest, KeepsAtMostTwelveThreadFetchesInFlight) {
    addMapping("f", labelRule({{"a", "Label_1"}}));
    for (int i = 0; i < 60; ++i) {
        gmail->put("a", gmailMessage("m" + std::to_string(i), "t" + std::to_string(i), {"Label_1"}));
    }
    engine.initialSync(storedAccount("a"), now);
    EXPECT_EQ(storedIds("a").size(), 60u);
    EXPECT_LE(gmail->peakThreadFetches(), 12);
}

TEST_F(GmailSyncEngineTest, HistoryAppliesRemovalsAndChangesThenMovesTheCursor) {
    addMapping("f", labelRule({{"a", "Label_1"}}));
    gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
    gmail->put("a", gmailMessage("m2", "t2", {"Label_1"}));
    gmail->setHistoryId("100");
    engine.initialSync(storedAccount("a"), now);

    gmail->onHistory([](const std::string& start) {
        EXPECT_EQ(start, "100");
        return GmailHistoryDelta{{gmailMessage("m3", "t3", {"OTHER"})}, {"m1", "never-stored"}, "120"};
    });
    engine.applyHistory(storedAccount("a"), now + std::chrono::seconds{60});

    EXPECT_EQ(storedIds("a"), (std::set<std::string>{"m2", "m3"}))
        << "history stores every change, rule or not";
    EXPECT_EQ(storedAccount("a").lastHistoryId, "120");
    EXPECT_EQ(storedAccount("a").updatedAt, 1'700'000'060);
    EXPECT_EQ(eventMessages().back(), "Applied history");

    gmail->onHistory([](const std::string&) { return GmailHistoryDelta{{}, {}, "121"}; });
    engine.applyHistory(storedAccount("a"), now);
    EXPECT_EQ(storedAccount("a").lastHistoryId, "121");
}

TEST_F(GmailSyncEngineTest, HistoryFetchesWholeOnlyTheConversationsEnteringASmartFolder) {
    addMapping("f", labelRule({{"a", "Label_1"}}));
    gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
    gmail->put("a", gmailMessage("s1", "t2", {"INBOX"})); // a conversation the listing never saw
    gmail->put("a", gmailMessage("s2", "t2", {"INBOX"}));
    gmail->setHistoryId("100");
    engine.initialSync(storedAccount("a"), now);
    ASSERT_EQ(storedIds("a"), (std::set<std::string>{"m1"}));

    gmail->put("a", gmailMessage("s2", "t2", {"INBOX", "Label_1"})); // relabelled into the rule
    gmail->put("a", gmailMessage("m2", "t1", {"Label_1"}));          // a reply where the rule already looks
    gmail->put("a", gmailMessage("x1", "t3", {"OTHER"}));            // outside every Smart Folder
    gmail->onHistory([&](const std::string&) {
        return GmailHistoryDelta{{gmailMessage("s2", "t2", {"INBOX", "Label_1"}),
                                  gmailMessage("m2", "t1", {"Label_1"}), gmailMessage("x1", "t3", {"OTHER"})},
                                 {},
                                 "120"};
    });

    // A failed fetch of the entering conversation keeps the cursor, and the retry fetches it again.
    gmail->failThread("t2");
    EXPECT_THROW(engine.applyHistory(storedAccount("a"), now), GmailAPIError);
    EXPECT_EQ(storedAccount("a").lastHistoryId, "100");
    gmail->failThread("");

    const int fetchesBefore = gmail->requests("thread");
    engine.applyHistory(storedAccount("a"), now);
    EXPECT_EQ(gmail->requests("thread") - fetchesBefore, 1) << "only t2 is fetched whole";
    EXPECT_EQ(storedIds("a"), (std::set<std::string>{"m1", "m2", "s1", "s2", "x1"}));
    EXPECT_EQ(idsUnder("a", "Label_1"), (std::set<std::string>{"m1", "m2", "s2"}));
    EXPECT_EQ(storedAccount("a").lastHistoryId, "120");
}

TEST_F(GmailSyncEngineTest, AnExpiredCursorIsClearedRecordedAndReplacedByAFullSync) {
    for (const auto& expiry : {std::function<void()>([] { throw GmailAPIError::historyTooOld(); }),
                               std::function<void()>([] { throw GmailServiceError::historyTooOld(); })}) {
        addMapping("f", labelRule({{"a", "Label_1"}}));
        gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
        AccountRepository(storage.pool()).updateHistoryCursor("a", "5", 42);
        gmail->setHistoryId("700");
        gmail->onHistory([&](const std::string&) -> GmailHistoryDelta {
            expiry();
            return {};
        });
        engine.applyHistory(storedAccount("a"), now);

        const auto events = eventMessages();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], "History cursor expired; ran full resync");
        EXPECT_EQ(events.back(), "Full account sync");
        EXPECT_EQ(storedAccount("a").lastHistoryId, "700");
        EXPECT_EQ(storedIds("a"), (std::set<std::string>{"m1"}));
    }
}

TEST_F(GmailSyncEngineTest, AFullSyncAfterAnExpiredCursorStoresWhatAFreshFullSyncStores) {
    addMapping("f", labelRule({{"a", "Label_1"}}));
    gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
    gmail->put("a", gmailMessage("m2", "t1", {"Label_1", "INBOX"}));
    gmail->put("a", gmailMessage("m3", "t2", {"Label_1"}));
    gmail->put("a", gmailMessage("m4", "t3", {"INBOX"}));
    gmail->setHistoryId("100");
    engine.initialSync(storedAccount("a"), now);
    gmail->onHistory([](const std::string&) {
        return GmailHistoryDelta{{gmailMessage("m4", "t3", {"INBOX"})}, {}, "110"};
    });
    engine.applyHistory(storedAccount("a"), now); // stores m4, a change outside every Smart Folder
    ASSERT_EQ(storedIds("a"), (std::set<std::string>{"m1", "m2", "m3", "m4"}));

    // While no history reached us: m2 deleted (its sibling keeps the conversation selected, its
    // other label would keep its row), t2 left the Smart Folder, and the cursor expired.
    gmail->remove("a", "m2");
    gmail->put("a", gmailMessage("m3", "t2", {"INBOX"}));
    gmail->setHistoryId("900");
    gmail->onHistory([](const std::string&) -> GmailHistoryDelta { throw GmailAPIError::historyTooOld(); });
    const int askedById = gmail->requests("metadata");
    const int askedThreads = gmail->requests("thread");
    engine.applyHistory(storedAccount("a"), now);
    EXPECT_EQ(gmail->requests("thread") - askedThreads, 2) << "t1 listed, t2 asked for";
    EXPECT_EQ(gmail->requests("metadata") - askedById, 1)
        << "m2, which its listed conversation left out, is asked for; m4, in no Smart Folder, is not";

    StorageTestDatabase fresh;
    AccountRepository(fresh.pool()).upsert(testing::account("a"));
    MappingRepository(fresh.pool()).upsert(*MappingRepository(storage.pool()).fetch("f"));
    GmailSyncEngine(fresh.pool(), gmail).initialSync(*AccountRepository(fresh.pool()).fetch("a"), now);
    const auto labelRows = [](const StorageTestDatabase& db) {
        return db.pool()->read([](DatabaseConnection& c) {
            std::set<std::string> rows;
            c.forEachRow(
                "SELECT m.message_id, m.thread_id, l.label_id FROM messages m LEFT JOIN message_labels l "
                "ON l.account_id = m.account_id AND l.message_id = m.message_id",
                {}, [&](const DatabaseRow& row) {
                    rows.insert(row.text("message_id") + "/" + row.text("thread_id") + "/" +
                                row.optionalText("label_id").value_or(""));
                });
            return rows;
        });
    };
    EXPECT_EQ(storedIds("a"), (std::set<std::string>{"m1"}));
    EXPECT_EQ(labelRows(storage), labelRows(fresh));
    EXPECT_EQ(storedAccount("a").lastHistoryId, "900");
}

TEST_F(GmailSyncEngineTest, AStopDuringTheDeltasLookupsEndsThePassThere) {
    addMapping("f", labelRule({{"a", "Label_1"}}));
    for (int i = 0; i < 50; ++i) {
        gmail->put("a", gmailMessage("m" + std::to_string(i), "t" + std::to_string(i), {"Label_1"}));
    }
    gmail->setHistoryId("100");
    engine.initialSync(storedAccount("a"), now);

    // Replies in conversations the Smart Folder already holds: each costs a lookup, none a fetch.
    std::stop_source stop;
    gmail->onHistory([&](const std::string&) {
        std::vector<GmailMessageMetadata> added;
        for (int i = 0; i < 50; ++i) {
            added.push_back(gmailMessage("r" + std::to_string(i), "t" + std::to_string(i), {"Label_1"}));
        }
        stop.request_stop(); // arrives while the answer is being used
        return GmailHistoryDelta{std::move(added), {}, "120"};
    });
    EXPECT_THROW(engine.applyHistory(storedAccount("a"), now, stop.get_token()), CancellationError);
    EXPECT_EQ(storedIds("a").size(), 50u) << "nothing of the stopped delta is stored";
    EXPECT_EQ(storedAccount("a").lastHistoryId, "100");
    EXPECT_EQ(gmail->requests("thread"), 50);
}

TEST_F(GmailSyncEngineTest, AStopBeforeTheDeltaIsStoredEndsThePassBeforeItsNextTransaction) {
    addMapping("f", labelRule({{"a", "Label_1"}}));
    gmail->setHistoryId("100");
    engine.initialSync(storedAccount("a"), now);

    // Changes outside every Smart Folder: no lookup comes between the answer and the storing.
    std::stop_source stop;
    gmail->onHistory([&](const std::string&) {
        std::vector<GmailMessageMetadata> added;
        for (std::size_t i = 0; i < 2 * GmailSyncEngine::historyStoreBatchSize; ++i) {
            added.push_back(gmailMessage("x" + std::to_string(i), "u" + std::to_string(i), {"INBOX"}));
        }
        stop.request_stop();
        return GmailHistoryDelta{std::move(added), {}, "120"};
    });
    EXPECT_THROW(engine.applyHistory(storedAccount("a"), now, stop.get_token()), CancellationError);
    EXPECT_TRUE(storedIds("a").empty());
    EXPECT_EQ(storedAccount("a").lastHistoryId, "100");
}

TEST_F(GmailSyncEngineTest, AFailedFullSyncAfterExpiryLeavesTheCursorClearedWithItsOldTime) {
    addMapping("f", labelRule({{"a", "Label_1"}}));
    gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
    gmail->failThread("t1");
    AccountRepository(storage.pool()).updateHistoryCursor("a", "5", 42);
    gmail->onHistory([](const std::string&) -> GmailHistoryDelta { throw GmailAPIError::historyTooOld(); });
    EXPECT_THROW(engine.applyHistory(storedAccount("a"), now), GmailAPIError);
    EXPECT_FALSE(storedAccount("a").lastHistoryId.has_value());
    EXPECT_EQ(storedAccount("a").updatedAt, 42);
}

TEST_F(GmailSyncEngineTest, AnotherHistoryErrorPassesThroughAndKeepsTheCursor) {
    AccountRepository(storage.pool()).updateHistoryCursor("a", "5", 42);
    gmail->onHistory([](const std::string&) -> GmailHistoryDelta { throw GmailAPIError::rateLimited(); });
    EXPECT_THROW(engine.applyHistory(storedAccount("a"), now), GmailAPIError);
    EXPECT_EQ(storedAccount("a").lastHistoryId, "5");
}

TEST_F(GmailSyncEngineTest, ASmartFolderOfTwoAccountsTriesBothAndNamesTheFirstFailure) {
    addMapping("f", labelRule({{"a", "Label_1"}, {"b", "Label_1"}}));
    gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
    gmail->put("b", gmailMessage("n1", "u1", {"Label_1"}));
    gmail->failThread("t1");
    try {
        engine.sync(*MappingRepository(storage.pool()).fetch("f"), now);
        FAIL() << "expected a failure";
    } catch (const AccountSyncError& error) {
        EXPECT_EQ(error.accountId(), "a");
    }
    EXPECT_EQ(storedIds("b"), (std::set<std::string>{"n1"}));
    EXPECT_FALSE(MappingRepository(storage.pool()).fetch("f")->lastSyncAt.has_value());

    gmail->failThread("");
    engine.sync(*MappingRepository(storage.pool()).fetch("f"), now);
    EXPECT_EQ(MappingRepository(storage.pool()).fetch("f")->lastSyncAt, 1'700'000'000);
}

TEST_F(GmailSyncEngineTest, MarkingSyncedKeepsEditsAndRemovalsMadeDuringTheListing) {
    addMapping("edited", labelRule({{"a", "Label_1"}}), "Before");
    addMapping("removed", labelRule({{"a", "Label_1"}}), "Removed");
    addMapping("resaved", labelRule({{"a", "Label_1"}}), "Resaved");
    MappingRepository(storage.pool()).updateStatus("edited", "broken");
    gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
    const MappingRepository mappings(storage.pool());
    const auto edited = *mappings.fetch("edited");
    const auto removed = *mappings.fetch("removed");
    const auto resaved = *mappings.fetch("resaved");

    engine.sync(edited, now,
                [&](std::size_t, std::size_t) { mappings.updateDisplayName("edited", "After"); });
    engine.sync(removed, now, [&](std::size_t, std::size_t) { mappings.remove("removed"); });
    // Saved with another rule meanwhile: this listing was not the full sync the save asked for.
    MappingRecord widened = resaved;
    widened.ruleJSON = labelRule({{"a", "Label_1"}, {"a", "Label_2"}});
    widened.status = "syncing";
    engine.sync(resaved, now, [&](std::size_t, std::size_t) { mappings.upsert(widened); });

    const auto stored = *mappings.fetch("edited");
    EXPECT_EQ(stored.displayName, "After");
    EXPECT_EQ(stored.status, "active");
    EXPECT_EQ(stored.lastSyncAt, 1'700'000'000);
    EXPECT_FALSE(mappings.fetch("removed").has_value());
    EXPECT_EQ(mappings.fetch("resaved")->status, "syncing");
    EXPECT_FALSE(mappings.fetch("resaved")->lastSyncAt.has_value());
}

TEST_F(GmailSyncEngineTest, StoringAMessageAgainKeepsItsDownloadedCopy) {
    addMapping("f", labelRule({{"a", "Label_1"}}));
    gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
    engine.initialSync(storedAccount("a"), now);
    const MessageRepository messages(storage.pool());
    messages.markRawCached("a", "m1", now);
    const auto cached = *messages.fetch("a", "m1");

    gmail->put("a", gmailMessage("m1", "t1", {"Label_1", "STARRED"}));
    engine.sync(*MappingRepository(storage.pool()).fetch("f"), "a");
    const auto stored = *messages.fetch("a", "m1");
    EXPECT_TRUE(stored.rawCached) << "eviction must still find the cached copy";
    EXPECT_EQ(stored.lastOpenedAt, cached.lastOpenedAt);
    EXPECT_EQ(stored.createdAt, cached.createdAt);
    EXPECT_EQ(idsUnder("a", "STARRED"), (std::set<std::string>{"m1"}));
}

TEST_F(GmailSyncEngineTest, HistoryOfAnAccountWaitsForItsListingToFinish) {
    addMapping("f", labelRule({{"a", "Label_1"}}));
    gmail->put("a", gmailMessage("m1", "t1", {"Label_1"}));
    AccountRepository(storage.pool()).updateHistoryCursor("a", "5", 42);

    std::mutex mutex;
    std::condition_variable changed;
    bool listingStarted = false;
    bool historyStarted = false;
    bool overlapped = false;
    gmail->onListing([&] {
        std::unique_lock lock(mutex);
        listingStarted = true;
        changed.notify_all();
        // Serialised, the history call cannot come while the listing runs: this wait times out.
        overlapped = changed.wait_for(lock, std::chrono::milliseconds{200}, [&] { return historyStarted; });
    });
    gmail->onHistory([&](const std::string&) {
        std::lock_guard lock(mutex);
        historyStarted = true;
        changed.notify_all();
        return GmailHistoryDelta{{}, {}, "6"};
    });

    std::jthread listing([&] { engine.sync(*MappingRepository(storage.pool()).fetch("f"), "a"); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return listingStarted; });
    }
    engine.applyHistory(storedAccount("a"), now);
    listing.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(storedAccount("a").lastHistoryId, "6");
}

TEST_F(GmailSyncEngineTest, ARuleWithoutAccountsIsMarkedSyncedWithoutAsking) {
    addMapping("empty", "[]");
    engine.sync(*MappingRepository(storage.pool()).fetch("empty"), now);
    EXPECT_EQ(MappingRepository(storage.pool()).fetch("empty")->lastSyncAt, 1'700'000'000);
    EXPECT_EQ(gmail->requests("messages"), 0);

    engine.syncAllMappings(now);
    EXPECT_EQ(eventMessages().back(), "Synced mappings");
}

} // namespace
} // namespace corvane
