#include "core/model/Records.h"

#include "core/storage/DatabaseError.h"
#include "core/storage/RecordPersistence.h"
#include "tests/support/StorageTestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using namespace std::chrono;
using testing::StorageTestDatabase;

TEST(MappingRecordAccountIds, ListsEachNamedAccountOnceInOrder) {
    const std::string mixed =
        R"([{"kind":"label","value":"1","accountId":"A"},{"kind":"op","value":"OR"},)"
        R"({"kind":"groupOpen","value":""},{"kind":"label","value":"2","accountId":"B"},)"
        R"({"kind":"op","value":"AND"},{"kind":"timeRange","value":"last 7 days"},)"
        R"({"kind":"groupClose","value":""},{"kind":"op","value":"OR"},)"
        R"({"kind":"label","value":"3","accountId":"A"}])";
    EXPECT_EQ(testing::mapping("m", mixed).accountIds(), (std::vector<std::string>{"A", "B"}));
    for (const char* none : {R"([{"kind":"label","value":"1"}])",
                             R"([{"kind":"timeRange","value":"last 1 day"}])", "[]", "not json"}) {
        EXPECT_TRUE(testing::mapping("m", none).accountIds().empty()) << none;
    }
}

TEST(StoredEnumerations, ConvertExactlyAndSerialiseAsTheirText) {
    EXPECT_EQ(mappingStatusFromString("syncing"), MappingStatus::syncing);
    EXPECT_EQ(mappingStatusFromString("Syncing"), std::nullopt);
    EXPECT_EQ(mappingStatusFromString("active "), std::nullopt);
    EXPECT_EQ(toString(MappingStatus::providerUnavailable), "providerUnavailable");
    EXPECT_EQ(mappingLayoutFromString("markdownFiles"), MappingLayout::markdownFiles);
    EXPECT_EQ(attachmentsModeFromString("extracted"), AttachmentsMode::extracted);
    EXPECT_EQ(materializationPolicyFromString("onOpen"), MaterializationPolicy::onOpen);
    EXPECT_EQ(fileExtension(MessageFormat::simpleMarkdown), "md");
    EXPECT_EQ(fileExtension(MessageFormat::markdown), "md");
    EXPECT_EQ(fileExtension(MessageFormat::html), "html");
    for (MessageFormat format : allMessageFormats) {
        EXPECT_EQ(messageFormatFromString(toString(format)), format);
    }

    EXPECT_EQ(nlohmann::json(MessageFormat::simpleMarkdown), "simpleMarkdown");
    EXPECT_EQ(nlohmann::json("cacheEvicting").get<MappingStatus>(), MappingStatus::cacheEvicting);
    EXPECT_THROW(nlohmann::json("Html").get<MessageFormat>(), nlohmann::json::exception);
}

TEST(SummaryDate, WritesUtcMillisecondsAndReadsThemBack) {
    const auto time = sys_days{2024y / 2 / 29} + 23h + 59min + 58s + 123456us;
    EXPECT_EQ(summaryDateText(time), "2024-02-29 23:59:58.123");
    EXPECT_EQ(summaryDateFromText("2024-02-29 23:59:58.123"), time_point_cast<milliseconds>(time));
    EXPECT_EQ(summaryDateText(sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms),
              "1969-12-31 23:59:59.500");
    for (const char* bad :
         {"2024-02-30 00:00:00.000", "2024-02-29T23:59:58.123", "2024-02-29 23:59:58.12", ""}) {
        EXPECT_EQ(summaryDateFromText(bad), std::nullopt) << bad;
    }
}

class RecordRowsTest : public ::testing::Test {
protected:
    StorageTestDatabase storage;
    DatabasePool& pool = *storage.pool();
};

TEST_F(RecordRowsTest, RowsReadByColumnNameWithAbsentFieldsAndUnknownEnumerationText) {
    pool.write([](DatabaseConnection& db) {
        saveRecord(db, testing::account("A"));
        db.execute(
            "INSERT INTO messages (account_id, message_id, thread_id, raw_cached) VALUES ('A', 'm', 't', 2)");
        db.execute(
            "INSERT INTO mappings (id, rule_json, display_name, provider_item_id, layout, "
            "materialization_policy, created_at, status) VALUES ('f', '[]', 'F', 'p', 'x', 'onOpen', 1, "
            "'Syncing')");
    });
    pool.write([](DatabaseConnection& db) {
        const auto message = db.fetchOne<MessageRecord>("SELECT * FROM messages");
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->rawCached);
        EXPECT_EQ(message->subject, std::nullopt);

        // Extra columns are ignored and order does not matter.
        const auto reordered = db.fetchOne<MessageRecord>("SELECT raw_cached, 1 AS extra, keep_downloaded, "
                                                          "thread_id, message_id, account_id FROM messages");
        ASSERT_TRUE(reordered);
        EXPECT_EQ(reordered->messageId, "m");
        EXPECT_EQ(reordered->internalDate, std::nullopt) << "a missing optional column reads as absent";
        EXPECT_THROW(db.fetchOne<MessageRecord>("SELECT account_id, message_id FROM messages"),
                     DatabaseError);

        auto folder = db.fetchOne<MappingRecord>("SELECT * FROM mappings");
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->status, "Syncing");
        EXPECT_EQ(mappingStatusFromString(folder->status), std::nullopt);
        EXPECT_EQ(folder->messageFormat, "markdown") << "column default of a widened row";
        EXPECT_EQ(folder->outputPathBookmark, std::nullopt);
        EXPECT_EQ(folder->summarizePresetId, std::nullopt);
        folder->displayName = "Renamed";
        saveRecord(db, *folder);
        EXPECT_EQ(db.scalarText("SELECT status FROM mappings"), "Syncing") << "unknown text survives a save";
    });
}

TEST_F(RecordRowsTest, SummaryKeepsMillisecondsAndNeedsItsKey) {
    const SummaryRecord summary{.accountId = "A",
                                .gmailMessageId = "m",
                                .summary = "One line.",
                                .writtenAt = sys_days{2025y / 1 / 2} + 3h + 4min + 5s + 678901us,
                                .promptHash = "h",
                                .model = std::nullopt};
    pool.write([&](DatabaseConnection& db) { saveRecord(db, summary); });
    const auto read = pool.read(
        [](DatabaseConnection& db) { return db.fetchOne<SummaryRecord>("SELECT * FROM summaries"); });
    ASSERT_TRUE(read);
    EXPECT_NE(*read, summary);
    SummaryRecord expected = summary;
    expected.writtenAt = time_point_cast<milliseconds>(summary.writtenAt);
    EXPECT_EQ(*read, expected);
    EXPECT_EQ(
        pool.read([](DatabaseConnection& db) { return db.scalarText("SELECT written_at FROM summaries"); }),
        "2025-01-02 03:04:05.678");

    pool.write([](DatabaseConnection& db) {
        db.execute("INSERT INTO summaries (account_id, gmail_message_id, summary, written_at) "
                   "VALUES ('A', NULL, 's', '2025-01-02 03:04:05.678')");
    });
    EXPECT_THROW(pool.read([](DatabaseConnection& db) {
        return db.fetchAll<SummaryRecord>("SELECT * FROM summaries");
    }),
                 DatabaseError);
}

TEST_F(RecordRowsTest, BytesRoundTripExactly) {
    MappingRecord folder = testing::mapping("f", "[]");
    folder.outputPathBookmark = Bytes{std::byte{0}, std::byte{0xff}, std::byte{7}};
    folder.linkedPathBookmark = Bytes{};
    pool.write([&](DatabaseConnection& db) { saveRecord(db, folder); });
    const auto read = pool.read(
        [](DatabaseConnection& db) { return db.fetchOne<MappingRecord>("SELECT * FROM mappings"); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->outputPathBookmark, folder.outputPathBookmark);
    EXPECT_EQ(read->linkedPathBookmark, Bytes{}) << "an empty blob is not an absent one";
}

} // namespace
} // namespace corvane
