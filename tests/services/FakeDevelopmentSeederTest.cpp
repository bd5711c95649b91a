/*
 * Runs the seeder against a real database file in a temporary folder, an in-memory token store and
 * a fake mail service, then reads the result back through the repositories. The checks share the
 * seeder's pool and token store, so they see what it wrote directly. Installing is tested for its
 * outcome, for repetition and for what stays behind when the label request fails; creating a
 * mapping is tested for its defaults and for refusing a second one on the same label. Times are
 * passed in as arguments, which lets stored seconds be compared exactly.
 */
#include "core/services/FakeDevelopmentSeeder.h"

#include "core/auth/InMemoryTokenStore.h"
#include "core/gmail/FakeGmailService.h"
#include "core/gmail/RealGmailService.h"
#include "core/model/MappingRule.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MappingRepository.h"
#include "tests/gmail/GmailTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

const std::string demo(FakeGmailService::accountId);

// Members are built in declaration order: the folder must exist before the database opens its file
// there, and the seeder needs the pool and token store declared above it.
struct FakeDevelopmentSeederTest : ::testing::Test {
    testing::TemporaryDirectory folder;
    testing::ManualClock clock;
    AppDatabase database{(folder / "metadata.sqlite").string(), DatabaseFactory::makeMigrator(clock)};
    std::shared_ptr<InMemoryTokenStore> tokens = std::make_shared<InMemoryTokenStore>();
    FakeDevelopmentSeeder seeder{database.dbPool(), tokens, std::make_shared<FakeGmailService>(demo, 2)};
};

TEST_F(FakeDevelopmentSeederTest, InstallsTheDemoAccountAndCanRunAgain) {
    // The extra 900 ms must be cut off, not rounded up: both time columns end as 1,780,000,000.
    const auto first = system_clock::time_point{seconds{1'780'000'000}} + std::chrono::milliseconds{900};
    seeder.installFakeAccount(first);

    EXPECT_EQ(tokens->read("fake:keychain:" + demo), "demo-renewal-value");
    EXPECT_EQ(AccountRepository(database.dbPool()).fetch(demo),
              (AccountRecord{demo, demo, "fake:keychain:" + demo, "fake-history-1", 1'780'000'000,
                             1'780'000'000, std::nullopt}));
    auto labels = LabelRepository(database.dbPool()).fetchAll(demo);
    ASSERT_EQ(labels.size(), 3u);

    // A second run updates the same row in place, resets the cursor and adds one more event.
    AccountRepository(database.dbPool()).updateHistoryCursor(demo, std::string("later"), 5);
    seeder.installFakeAccount(system_clock::time_point{seconds{1'790'000'000}});
    auto account = AccountRepository(database.dbPool()).fetch(demo);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->lastHistoryId, "fake-history-1");
    // The creation time moves to the second run's as well, so a repeated install does not keep the
    // first one.
    EXPECT_EQ(account->createdAt, 1'790'000'000);
    EXPECT_EQ(AccountRepository(database.dbPool()).fetchAll().size(), 1u);
    EXPECT_EQ(LabelRepository(database.dbPool()).fetchAll(demo).size(), 3u);

    // One event per install; moving the cursor in between added none.
    auto events = ActivityEventRepository(database.dbPool()).fetchRecent(10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].category, "auth");
    EXPECT_EQ(events[0].message, "Installed fake Gmail account");
    EXPECT_EQ(events[0].details, demo);
}

TEST_F(FakeDevelopmentSeederTest, AFailedLabelCallKeepsTheEarlierSteps) {
    // Each request gets status 500, so only the label call fails while storage keeps working.
    testing::GmailPeer gmail(
        [](const testing::LoopbackRequest&) { return testing::gmailError(500, "Backend Error"); });
    FakeDevelopmentSeeder failing(database.dbPool(), tokens,
                                  std::make_shared<RealGmailService>(gmail.client));
    EXPECT_THROW(failing.installFakeAccount(system_clock::time_point{seconds{100}}), GmailAPIError);

    // This pins the order of steps: token and account are stored before the labels are requested,
    // the event comes after them, and a failure does not undo what was stored.
    EXPECT_TRUE(tokens->read(std::string(FakeGmailService::tokenReference)));
    EXPECT_TRUE(AccountRepository(database.dbPool()).fetch(demo));
    EXPECT_TRUE(LabelRepository(database.dbPool()).fetchAll(demo).empty());
    EXPECT_TRUE(ActivityEventRepository(database.dbPool()).fetchRecent(10).empty());
}

TEST_F(FakeDevelopmentSeederTest, CreatesOneSmartFolderPerLabel) {
    const auto now = system_clock::time_point{seconds{1'780'000'123}};
    // The account is not installed first: a mapping can be created without its row.
    MappingRecord created = seeder.createMapping("Label_Invoices", "Invoices", "/home/demo/Invoices", now);

    // The id is computed from account and label alone, so neither the name nor the time affects
    // it.
    const std::string id = MappingIdentity::stableId(demo, "Label_Invoices");
    EXPECT_EQ(created.id, id);
    EXPECT_EQ(created.providerItemId, "mapping:" + id);
    EXPECT_EQ(MappingRule::tokens(created.ruleJSON),
              (MappingRule::Tokens{MappingRuleToken::label("Label_Invoices", demo)}));
    EXPECT_EQ(created.linkedPath, "/home/demo/Invoices");
    EXPECT_EQ(created.layout, "emlFilesOnly");
    EXPECT_EQ(created.materializationPolicy, "onOpen");
    EXPECT_EQ(created.status, "active");
    EXPECT_EQ(created.attachmentsMode, "metadataOnly");
    EXPECT_EQ(created.messageFormat, "markdown");
    EXPECT_EQ(created.createdAt, 1'780'000'123);
    EXPECT_FALSE(created.outputPath || created.summarizePresetId || created.lastSyncAt);
    EXPECT_EQ(MappingRepository(database.dbPool()).fetch(id), created);

    try {
        // Name and path differ from the first call, which shows that the label alone makes it a
        // duplicate.
        seeder.createMapping("Label_Invoices", "Another name", std::nullopt, now);
        ADD_FAILURE() << "a second Smart Folder for the label was created";
    } catch (const MappingError& error) {
        EXPECT_EQ(error, MappingError::duplicateMapping("Label_Invoices"));
    }
    // The refused attempt leaves no event, so only the first call's is found.
    auto events = ActivityEventRepository(database.dbPool()).fetchRecent(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].category, "mapping");
    EXPECT_EQ(events[0].message, "Created mapping");
    EXPECT_EQ(events[0].details, "Invoices");
}

} // namespace
} // namespace corvane
