#include "app/state/AppSnapshot.h"

#include "core/storage/DatabaseError.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SettingRepository.h"
#include "core/storage/SummaryRepository.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane::testing {
namespace {

class AppSnapshotLoad : public ::testing::Test {
protected:
    void store(const MessageRecord& message, const std::vector<std::string>& labels) {
        MessageRepository(storage.pool()).upsert(message, labelsOf(message, labels));
    }
    AppSnapshot load(bool withPaths = true) {
        return AppSnapshot::load(storage.database, withPaths ? std::optional(storage.paths) : std::nullopt);
    }

    StorageTestDatabase storage;
};

TEST_F(AppSnapshotLoad, AnEmptyStoreGivesAnEmptySnapshotWithTheStoredHistoryFlag) {
    // The migrations seed one summary preset; everything else is empty.
    AppSnapshot snapshot = load();
    EXPECT_EQ(snapshot.summarizePresets.size(), 1u);
    snapshot.summarizePresets.clear();
    EXPECT_EQ(snapshot, AppSnapshot::empty());
    SettingRepository(storage.pool()).set("true", AppSnapshot::downloadHistorySetting);
    EXPECT_TRUE(load().hasDownloadHistory);
}

TEST_F(AppSnapshotLoad, LabelsAreCountedByThreadWithoutTrashAndSpam) {
    storage.insert(account("a"));
    storage.insert(account("quiet"));
    storage.pool()->write([](DatabaseConnection& db) {
        insertRecord(db, LabelRecord{"a", "Work", "Work", "user", std::nullopt});
        insertRecord(db, LabelRecord{"a", "Binned", "Binned", "user", std::nullopt});
        insertRecord(db, LabelRecord{"a", "INBOX", "Inbox", "system", std::nullopt});
    });
    store(message("a", "m1", "t1", 10), {"Work"});
    store(message("a", "m2", "t1", 20), {"INBOX"});
    store(message("a", "m3", "t2", 30), {"Binned", "TRASH"});

    const AppSnapshot snapshot = load();
    EXPECT_EQ(snapshot.messageCountsByLabel.at(AppSnapshot::labelKey("a", "Work")), 2);
    EXPECT_EQ(snapshot.messageCountsByLabel.at(AppSnapshot::labelKey("a", "Binned")), 0);
    ASSERT_EQ(snapshot.labelsByAccount.at("a").size(), 3u);
    EXPECT_EQ(snapshot.labelsByAccount.at("a").front().labelId, "INBOX");
    EXPECT_TRUE(snapshot.labelsByAccount.at("quiet").empty());
    EXPECT_EQ(snapshot.messageCountsByLabel.size(), 3u);
}

TEST_F(AppSnapshotLoad, EverySmartFolderGetsAnEntryInEachMapAndItsSummariesAndConversations) {
    storage.insert(account("a"));
    storage.insert(mapping("work", labelRule({{"a", "Work"}}), "Work"));
    storage.insert(mapping("none", "[]", "Nothing"));
    store(message("a", "m1", "t1", 10), {"Work"});
    store(message("a", "m2", "t1", 20), {});
    store(message("a", "m3", "t3", 30), {"Work"});
    SummaryRepository(storage.pool()).upsert({"a", "m1", "First", {}, std::nullopt, std::nullopt});

    const AppSnapshot snapshot = load();
    EXPECT_EQ(snapshot.messageCountsByMapping.at("work"), 3);
    EXPECT_EQ(snapshot.missingSummariesByMapping.at("work"), 2);
    EXPECT_EQ(snapshot.summariesByMapping.at("work").size(), 1u);
    ASSERT_EQ(snapshot.conversationsByMapping.at("work").size(), 2u);
    EXPECT_EQ(snapshot.conversationsByMapping.at("work")[0].threadId, "t3");
    EXPECT_EQ(snapshot.conversationsByMapping.at("work")[1].summary, "First");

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
    for (const char* id : {"kept", "gone"}) {
        auto cached = message("a", id, id, 10);
        cached.rawCached = true;
        store(cached, {"Work"});
    }
    std::filesystem::create_directories(storage.paths.blobDirectory("a", "kept"));
    std::ofstream(storage.paths.rawMessageURL("a", "kept")) << std::string(1234, 'x');

    const AppSnapshot withoutPaths = load(false);
    EXPECT_EQ(withoutPaths.downloadedBytes, 0);
    EXPECT_EQ(withoutPaths.downloadedBytesByMapping.at("work"), 0);
    EXPECT_EQ(SettingRepository(storage.pool()).value(AppSnapshot::downloadHistorySetting), std::nullopt);

    const AppSnapshot snapshot = load();
    EXPECT_EQ(snapshot.downloadedBytes, 1234);
    EXPECT_EQ(snapshot.downloadedBytesByMapping.at("work"), 1234);
    EXPECT_TRUE(snapshot.hasDownloadHistory);

    std::filesystem::remove(storage.paths.rawMessageURL("a", "kept"));
    const AppSnapshot emptied = load();
    EXPECT_EQ(emptied.downloadedBytes, 0);
    EXPECT_TRUE(emptied.hasDownloadHistory);
}

TEST_F(AppSnapshotLoad, AFailingQueryFailsTheWholeLoad) {
    storage.insert(account("a"));
    storage.pool()->write([](DatabaseConnection& db) {
        insertRecord(db, LabelRecord{"a", "Work", "Work", "user", std::nullopt});
        db.executeScript("DROP TABLE message_labels");
    });
    EXPECT_THROW(load(), DatabaseError);
}

} // namespace
} // namespace corvane::testing
