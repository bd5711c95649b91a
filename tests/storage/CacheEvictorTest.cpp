/*
 * Stores messages with downloaded copies in a real test database and folder, lets the evictor
 * remove them, and compares three traces: the cached marks in the database, the files on disk and
 * the recorded activity event. Mark and file can disagree, for instance when a copy was deleted by
 * hand or cannot be deleted, and the tests fix what happens then. Removal works on the whole cache
 * or on the conversations of one smart folder.
 */
#include "core/storage/CacheEvictor.h"

#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "core/storage/MessageRepository.h"
#include "tests/support/StorageTestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class CacheEvictorTest : public ::testing::Test {
protected:
    void SetUp() override { AccountRepository(storage.pool()).upsert(testing::account("acc/1")); }

    // A stored message with a downloaded copy of `size` bytes written where the downloader puts it.
    void download(const std::string& messageId, const std::string& thread,
                  const std::vector<std::string>& labels, std::size_t size, bool keep = false) {
        MessageRecord record = testing::message("acc/1", messageId, thread, 100);
        record.keepDownloaded = keep;
        messages.upsert(record, testing::labelsOf(record, labels));
        // The mark and the file are written separately, which is what lets a test make them
        // disagree afterwards.
        messages.markRawCached("acc/1", messageId, storage.clock.now());
        // An ofstream does not create folders: without this the write would fail silently and the
        // copy would count 0 bytes.
        storage.paths.ensureBlobDirectory("acc/1", messageId);
        std::ofstream(storage.paths.rawMessageURL("acc/1", messageId)) << std::string(size, 'x');
    }

    std::vector<std::string> cachedIds() const {
        std::vector<std::string> ids;
        for (const auto& record : messages.cachedMessages()) {
            ids.push_back(record.messageId);
        }
        // Sorted so that the checks do not depend on the order in which the repository returns its
        // rows.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    testing::StorageTestDatabase storage;
    MessageRepository messages{storage.pool()};
    CacheEvictor evictor{storage.pool(), storage.paths, storage.clock};
};

TEST_F(CacheEvictorTest, RemovesEveryCopyCountingOnesAlreadyGone) {
    // The keep flag does not protect a copy from this removal.
    download("kept:by/user", "t1", {"INBOX"}, 10, true);
    download("plain", "t2", {"INBOX"}, 20);
    download("deleted by hand", "t3", {"INBOX"}, 30);
    fs::remove(storage.paths.rawMessageURL("acc/1", "deleted by hand"));
    // The slash in the account id becomes a dash, so the account takes one folder level instead of
    // two.
    EXPECT_EQ(storage.paths.blobDirectory("acc/1", "x").parent_path().filename(), "acc-1");

    // 10 + 20 + 0: the third copy is still marked as cached but its file is gone.
    EXPECT_EQ(evictor.downloadedSize(), 30) << "a missing copy counts 0";
    evictor.removeDownloadedCopies();

    EXPECT_TRUE(cachedIds().empty());
    EXPECT_EQ(evictor.downloadedSize(), 0);
    for (const char* id : {"kept:by/user", "plain"}) {
        EXPECT_FALSE(fs::exists(storage.paths.rawMessageURL("acc/1", id))) << id;
        EXPECT_TRUE(fs::is_directory(storage.paths.blobDirectory("acc/1", id))) << "folders stay";
    }
    const auto events = ActivityEventRepository(storage.pool()).fetchRecent(5);
    ASSERT_EQ(events.size(), 1u);
    // The time comes from the test clock, and the count is 3 because the copy already gone is
    // included.
    EXPECT_EQ(events[0], (ActivityEventRecord{events[0].id, 1'700'000'000, "cache",
                                              "Removed downloaded message copies", "3"}));
}

TEST_F(CacheEvictorTest, NothingDownloadedStillRecordsTheRemoval) {
    EXPECT_EQ(evictor.downloadedSize(), 0);
    evictor.removeDownloadedCopies();
    const auto events = ActivityEventRepository(storage.pool()).fetchRecent(5);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].details, "0");
}

TEST_F(CacheEvictorTest, CopyThatCannotBeRemovedKeepsItsMark) {
    download("stuck", "t1", {"INBOX"}, 5);
    download("free", "t2", {"INBOX"}, 5);
    // A folder where the copy should be cannot be removed as a file.
    const auto stuck = storage.paths.rawMessageURL("acc/1", "stuck");
    fs::remove(stuck);
    // The child matters: an empty folder could still be deleted by a plain remove, a filled one
    // cannot.
    fs::create_directories(stuck / "child");
    evictor.removeDownloadedCopies();
    EXPECT_THAT(cachedIds(), ElementsAre("stuck"));
    // Only the copy that was really removed is counted, not the stuck one.
    EXPECT_EQ(ActivityEventRepository(storage.pool()).fetchRecent(1)[0].details, "1");
}

TEST_F(CacheEvictorTest, SmartFolderRemovalTouchesOnlyItsOwnMessages) {
    download("mine", "t1", {"L"}, 5);
    // Carries no label itself but shares thread t1 with "mine", so it belongs to the folder and is
    // removed with it.
    download("same thread", "t1", {}, 5);
    download("other", "t2", {"X"}, 5);
    const MappingRecord folder = testing::mapping("f", testing::labelRule({{"acc/1", "L"}}), "Receipts");
    evictor.removeDownloadedCopies(folder);
    EXPECT_THAT(cachedIds(), ElementsAre("other"));
    EXPECT_TRUE(fs::exists(storage.paths.rawMessageURL("acc/1", "other")));
    const auto event = ActivityEventRepository(storage.pool()).fetchRecent(1).at(0);
    EXPECT_EQ(event.message, "Removed mapping downloads");
    EXPECT_EQ(event.details, "Receipts");

    // A rule that matches no message removes nothing but still records its event, which makes two
    // in all.
    evictor.removeDownloadedCopies(testing::mapping("g", testing::labelRule({{"acc/1", "none"}}), "Empty"));
    EXPECT_THAT(cachedIds(), ElementsAre("other"));
    EXPECT_EQ(ActivityEventRepository(storage.pool()).fetchRecent(5).size(), 2u);
}

} // namespace
} // namespace corvane
