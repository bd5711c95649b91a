/*
 * Checks the launch sequence: opening storage, publishing the first snapshot and starting the
 * launch work. Each test arranges the database or the files first, starts the state, then looks at
 * the storage phase, the reported errors and the log. start() runs the sequence once and later
 * callers share its result, while prepare() runs it again for a retry. A failure to open shows as
 * a failed phase; a failure after opening leaves the phase ready and posts an error that carries a
 * retry.
 */
#include "app/state/SyncController.h"
#include "core/storage/MappingRepository.h"
#include "tests/app/support/CapturedLog.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>

namespace corvane::testing {
namespace {

TEST(StartUp, OpensStoragePublishesTheSnapshotAndStartsTheLaunchWorkOnce) {
    StateTestFixture fixture;
    // The rows go in through the fixture's own database handle before start(), so the snapshot
    // published at launch already contains them.
    fixture.database()->write([](DatabaseConnection& db) {
        insertRecord(db, account("a"));
        insertRecord(db, mapping("m", labelRule({{"a", "INBOX"}}), "Inbox"));
    });
    // Must exist before start(), or the line about the storage in use would be missed.
    CapturedLog log;
    fixture.start();
    auto& state = *fixture.state;

    EXPECT_EQ(state.storage().storagePhase(), StoragePhase::ready());
    ASSERT_TRUE(state.storage().database());
    ASSERT_TRUE(state.storage().storagePaths());
    EXPECT_EQ(state.storage().storagePaths()->root, fixture.root());
    EXPECT_TRUE(std::filesystem::is_directory(fixture.root() / "blobs"));
    EXPECT_EQ(state.accounts().accounts().size(), 1u);
    EXPECT_EQ(state.smartFolders().mappings().size(), 1u);
    EXPECT_TRUE(state.sync().accountChangeWatcher().isObserving());
    EXPECT_EQ(state.summaries().summarizerScriptState(), SummarizerScriptState::installed);
    EXPECT_TRUE(state.launchWork().didStartLaunchWork());
    // The launch work is started by the sequence but not finished by it, so the sync controller
    // needs a wait, whereas the values above are ready when start() returns.
    EXPECT_TRUE(waitUntil([&] { return state.sync().isStarted(); }));
    EXPECT_EQ(log.count("storage: using " + fixture.root().string()), 1);
}

TEST(StartUp, EveryCallerSharesOneRun) {
    StateTestFixture fixture;
    CapturedLog log;
    auto& state = *fixture.state;
    int finished = 0;
    const auto caller = [&]() -> QCoro::Task<> {
        co_await state.launchWork().start();
        ++finished;
    };
    // The second call comes while the first may still be running, and the third after it is done.
    // One log line for all three shows that neither case opens storage again.
    caller();
    caller();
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    await(state.launchWork().start());
    EXPECT_EQ(log.countStartingWith("storage: using "), 1);
}

// "syncing" is a full sync asked for and not finished; an eviction ends with the run.
TEST(StartUp, AnEvictionLeftByAnEarlierRunEndsAndAnUnfinishedSyncRunsAgain) {
    StateTestFixture fixture;
    fixture.database()->write([](DatabaseConnection& db) {
        for (const auto& [id, status] :
             {std::pair{"s", "syncing"}, {"e", "cacheEvicting"}, {"b", "broken"}}) {
            // The id serves as the name too, and the rule has no tokens, so the three records
            // differ only in their status.
            auto record = mapping(id, "[]", id);
            record.status = status;
            insertRecord(db, record);
        }
    });
    fixture.start();

    const MappingRepository mappings(fixture.database());
    // These are read from the database and not from the state, so the change is known to be
    // stored. "broken" is kept: only the status of interrupted work is reset.
    EXPECT_EQ(mappings.fetch("e")->status, "active");
    EXPECT_EQ(mappings.fetch("b")->status, "broken");
    // Only a sync of its rule marks it synced, and the launch work runs one.
    ASSERT_TRUE(waitUntil([&] { return mappings.fetch("s")->lastSyncAt.has_value(); }));
    EXPECT_EQ(mappings.fetch("s")->status, "active");
    // An ended eviction becomes active again but is not taken as a request to sync, so it has no
    // sync date, just like the broken one.
    EXPECT_FALSE(mappings.fetch("e")->lastSyncAt.has_value());
    EXPECT_FALSE(mappings.fetch("b")->lastSyncAt.has_value());
}

TEST(StartUp, StorageThatCannotOpenFailsAndRetrySucceedsOnceTheFaultIsGone) {
    StateTestFixture fixture;
    // A directory in the place of the database file makes opening fail whatever the user's rights
    // are, and it is easily removed later.
    std::filesystem::create_directories(fixture.root() / "metadata.sqlite");
    fixture.start();
    auto& state = *fixture.state;

    ASSERT_TRUE(state.storage().storagePhase().isFailed());
    EXPECT_NE(state.storage().storagePhase().message.find((fixture.root() / "metadata.sqlite").string()),
              std::string::npos)
        << state.storage().storagePhase().message;
    EXPECT_FALSE(state.storage().database());
    EXPECT_FALSE(state.launchWork().didStartLaunchWork());
    EXPECT_FALSE(state.sync().accountChangeWatcher().isObserving());
    // The failed phase alone carries the message. No entry is posted besides it, so the fault is
    // not reported twice.
    EXPECT_TRUE(state.notifications().notificationCentre().errors().empty());

    // start() never tries again; the retry goes through prepare(), showing `preparing` meanwhile.
    await(state.launchWork().start());
    EXPECT_TRUE(state.storage().storagePhase().isFailed());
    std::filesystem::remove(fixture.root() / "metadata.sqlite");
    std::vector<StoragePhase> phases;
    QObject::connect(&state.storage(), &StorageState::storagePhaseChanged,
                     [&] { phases.push_back(state.storage().storagePhase()); });
    await(state.launchWork().prepare());
    // Comparing the whole list proves that the retry goes from failed through `preparing` to
    // `ready`, with no other phase between.
    EXPECT_EQ(phases, (std::vector{StoragePhase::preparing(), StoragePhase::ready()}));
    EXPECT_TRUE(state.launchWork().didStartLaunchWork());
}

// The database opened, but reading the Smart Folders failed: without a fix the run looks ready
// and never syncs.
TEST(StartUp, AFailureAfterTheDatabaseOpenedOffersARetryThatRunsTheSequenceAgain) {
    StateTestFixture fixture;
    // The rename leaves a database that opens but has no mappings table to read, so the fault
    // strikes after the phase has become ready.
    fixture.database()->write(
        [](DatabaseConnection& db) { db.executeScript("ALTER TABLE mappings RENAME TO held"); });
    CapturedLog log;
    fixture.start();
    auto& state = *fixture.state;

    EXPECT_EQ(state.storage().storagePhase(), StoragePhase::ready());
    EXPECT_FALSE(state.launchWork().didStartLaunchWork());
    ASSERT_EQ(state.notifications().notificationCentre().errors().size(), 1u);
    const AppNotification report = state.notifications().notificationCentre().errors().front();
    EXPECT_EQ(report.id, "storage");
    EXPECT_EQ(report.title, "Couldn’t load your Smart Folders");
    EXPECT_EQ(report.subject, NotificationSubject::app());
    ASSERT_TRUE(report.action);
    EXPECT_EQ(report.action->type, NotificationAction::Type::retryStartUp);
    EXPECT_EQ(report.action->title(), "Retry");
    EXPECT_EQ(log.countStartingWith("prepare: error "), 1);

    fixture.database()->write(
        [](DatabaseConnection& db) { db.executeScript("ALTER TABLE held RENAME TO mappings"); });
    // Runs the action taken from the report itself, so the test covers the way from the entry to
    // the retry. The fix returns before the sequence ends, hence the wait.
    state.notificationFixes().performFix(*report.action);
    ASSERT_TRUE(waitUntil([&] { return state.launchWork().didStartLaunchWork(); }));
    // A retry that succeeds removes the entry it came from; a plain reload() would leave it.
    EXPECT_TRUE(state.notifications().notificationCentre().errors().empty());
    EXPECT_EQ(state.storage().storagePhase(), StoragePhase::ready());
}

TEST(StartUp, ASecondSuccessfulPrepareRepeatsTheStepsButNotTheLaunchWork) {
    StateTestFixture fixture;
    fixture.start();
    auto& state = *fixture.state;
    // The first launch work should be under way before the second prepare(), so that what follows
    // belongs to the second run alone.
    ASSERT_TRUE(waitUntil([&] { return state.sync().isStarted(); }));
    QSignalSpy phase(&state.storage(), &StorageState::storagePhaseChanged);
    QSignalSpy database(&state.storage(), &StorageState::databaseChanged);

    await(state.launchWork().prepare());
    // The phase stays `ready` and never goes back to `preparing`, so what is on screen does not
    // vanish. The database, however, is published once more, which shows that the steps did run
    // again.
    EXPECT_EQ(phase.count(), 0);
    EXPECT_EQ(database.count(), 1);
    EXPECT_TRUE(state.launchWork().didStartLaunchWork());
}

// One fault that should keep storage from opening. `arrange` runs before the state starts and gets
// the fixture's root, so a case can create the root itself or leave that undone.
struct BadStorage {
    // Also used as the suffix of the generated test name, so it must be unique and hold no spaces
    // or punctuation.
    const char* name;
    // Arranges the fault under the root; returns the path the message must name.
    std::function<std::filesystem::path(const std::filesystem::path& root)> arrange;
    const char* expectedText;
};

class StartUpBadStorage : public ::testing::TestWithParam<BadStorage> {};

TEST_P(StartUpBadStorage, FailsWithAMessageNamingThePathAndLeavesTheFilesAlone) {
    StateTestFixture fixture;
    const std::filesystem::path named = GetParam().arrange(fixture.root());
    // Taken after the fault is arranged and before the start, so the later comparison shows
    // whether the failed start changed the file. A path that is not a regular file has no contents
    // to compare.
    const std::string before = std::filesystem::is_regular_file(named) ? fileContents(named) : std::string();
    fixture.start();
    const StoragePhase& phase = fixture.state->storage().storagePhase();

    ASSERT_TRUE(phase.isFailed());
    EXPECT_NE(phase.message.find(named.string()), std::string::npos) << phase.message;
    EXPECT_NE(phase.message.find(GetParam().expectedText), std::string::npos) << phase.message;
    if (std::filesystem::is_regular_file(named)) {
        EXPECT_EQ(fileContents(named), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpBadStorage,
    ::testing::Values(
        BadStorage{"RootIsAFile",
                   [](const std::filesystem::path& root) {
                       // The stream is a temporary that closes at the end of the statement, so the
                       // byte is on disk before the state starts. The root then exists as a file
                       // and cannot hold the database.
                       std::ofstream(root) << "x";
                       return root;
                   },
                   ""},
        BadStorage{"NotADatabase",
                   [](const std::filesystem::path& root) {
                       std::filesystem::create_directories(root);
                       // 4096 bytes of "z" make a file that is neither empty nor missing but lacks
                       // the SQLite header. An empty file would not do, as SQLite accepts one as a
                       // new database.
                       std::ofstream(root / "metadata.sqlite") << std::string(4096, 'z');
                       return root / "metadata.sqlite";
                   },
                   "metadata.sqlite"},
        BadStorage{"FromANewerCorvane",
                   [](const std::filesystem::path& root) {
                       const StoragePaths paths{root};
                       paths.ensureExists();
                       // Makes a genuine, migrated database and then records one more migration as
                       // applied. The file itself is sound, so the failure comes from that
                       // identifier and the message can speak of a newer version.
                       AppDatabase(paths.databaseURL().string(), DatabaseFactory::makeMigrator())
                           .dbPool()
                           ->withWriter([](DatabaseConnection& db) {
                               db.executeScript(
                                   "INSERT INTO corvane_migrations (identifier) VALUES ('0019_future')");
                           });
                       return paths.databaseURL();
                   },
                   "newer version of Corvane"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::testing
