#include "core/tree/RawMessageMaterializer.h"

#include "core/gmail/Base64URLDecoder.h"
#include "core/storage/MessageRepository.h"
#include "tests/support/StorageTestDatabase.h"
#include "tests/tree/ScriptedGmailService.h"
#include "tests/tree/TreeWriterFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(RawMessageDecodingTest, PaddingIsAddedAndAnythingElseIsRefused) {
    EXPECT_EQ(RawMessageMaterializer::decodeRaw("YQ"), "a");
    EXPECT_EQ(RawMessageMaterializer::decodeRaw("YWI"), "ab");
    EXPECT_EQ(RawMessageMaterializer::decodeRaw("YWJj"), "abc");
    EXPECT_EQ(RawMessageMaterializer::decodeRaw("YQ=="), "a");
    EXPECT_EQ(RawMessageMaterializer::decodeRaw("-_8"), "\xfb\xff");
    for (const char* bad : {"YW\nJj", "YW Jj", "Y", "Y$=="}) {
        EXPECT_THROW(RawMessageMaterializer::decodeRaw(bad), CorruptDataError) << bad;
    }
}

class RawMessageMaterializerTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.insert(AccountRecord{"acc", "ann@example.com", "ref", std::nullopt, 1, 1, std::nullopt});
        MessageRecord record;
        record.accountId = "acc";
        record.messageId = "m1";
        record.threadId = "t1";
        MessageRepository(db.pool()).upsert(record, {});
        GmailFullMessage full;
        full.id = "m1";
        gmail.addMessage("acc", full, "From: a\r\n\r\nbody\n");
    }
    testing::StorageTestDatabase db;
    testing::ScriptedGmailService gmail;
    RawMessageMaterializer materializer{db.pool(), db.paths, gmail};
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'750'000'000)};
};

TEST_F(RawMessageMaterializerTest, DownloadsOnceAndMarksEveryUse) {
    const auto file = materializer.materialize("acc", "m1", now);
    EXPECT_EQ(file, db.paths.rawMessageURL("acc", "m1"));
    EXPECT_EQ(testing::readFile(file), "From: a\r\n\r\nbody\n");

    materializer.materialize("acc", "m1", now + std::chrono::seconds(90));
    EXPECT_EQ(gmail.rawMessageCalls(), 1);
    const auto stored = *MessageRepository(db.pool()).fetch("acc", "m1");
    EXPECT_TRUE(stored.rawCached);
    EXPECT_EQ(stored.lastOpenedAt, 1'750'000'090);
}

TEST_F(RawMessageMaterializerTest, ExistingFileIsUsedAsItIs) {
    const auto file = db.paths.rawMessageURL("", "");
    EXPECT_EQ(file.parent_path().filename(), "message");
    EXPECT_EQ(file.parent_path().parent_path().filename(), "account");
    fs::create_directories(file.parent_path());
    testing::writeFile(file, "");
    EXPECT_EQ(materializer.materialize("", "", now), file);
    EXPECT_EQ(testing::readFile(file), "");
    EXPECT_EQ(gmail.rawMessageCalls(), 0);
}

// A kill during an earlier download left its temporary file; the next download clears it.
TEST_F(RawMessageMaterializerTest, DownloadClearsLeftoversOfAnInterruptedOne) {
    const auto folder = db.paths.blobDirectory("acc", "m1");
    const auto leftover = folder / ".corvane-0F3C2A1E-9B7D-4C5E-8A6F-1D2E3F405162.tmp";
    const auto notOurs = folder / ".corvane-notes.tmp";
    fs::create_directories(folder);
    testing::writeFile(leftover, "half a mess");
    testing::writeFile(notOurs, "the user's");

    materializer.materialize("acc", "m1", now);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_EQ(testing::readFile(folder / "raw.eml"), "From: a\r\n\r\nbody\n");

    // Downloads of one message at the same time never clear each other's temporary file.
    for (int round = 0; round < 20; ++round) {
        fs::remove(folder / "raw.eml");
        std::atomic<int> failures = 0;
        {
            std::vector<std::jthread> downloads;
            for (int i = 0; i < 4; ++i) {
                downloads.emplace_back([&] {
                    try {
                        materializer.materialize("acc", "m1", now);
                    } catch (const std::exception&) {
                        ++failures;
                    }
                });
            }
        }
        EXPECT_EQ(failures, 0);
    }
    EXPECT_EQ(testing::readFile(folder / "raw.eml"), "From: a\r\n\r\nbody\n");
}

TEST_F(RawMessageMaterializerTest, FailedDownloadLeavesNothingBehind) {
    gmail.failMessage("m1");
    EXPECT_THROW(materializer.materialize("acc", "m1", now), GmailServiceError);
    EXPECT_FALSE(fs::exists(db.paths.blobDirectory("acc", "m1")));
    EXPECT_FALSE(MessageRepository(db.pool()).fetch("acc", "m1")->rawCached);
}

} // namespace
} // namespace corvane
