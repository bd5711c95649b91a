/*
 * Checks how stored rows reach the application state and how many reads that takes. Tests write to
 * the fixture's database directly, which the state does not notice, then ask for a refresh and
 * compare what was published. The count of started account reads shows whether requests were
 * shared or held back; it is compared with a value taken at the start of the test, since the
 * set-up already reads.
 */
#include "core/storage/MessageRepository.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>
#include <QTest>

#include <future>

namespace corvane::testing {
namespace {

class SnapshotRefresh : public ::testing::Test {
protected:
    // The rows are written before start() so that the launch finds them. The message carries the
    // label "Work" that the rule names, which places it under the "work" Smart Folder. The last
    // refresh brings the state level with the database, the baseline for each test.
    void SetUp() override {
        fixture.database()->write([](DatabaseConnection& db) {
            insertRecord(db, account("a"));
            insertRecord(db, mapping("work", labelRule({{"a", "Work"}}), "Work"));
        });
        MessageRepository(fixture.database()).upsert(message("a", "m1", "t1", 10), {{"a", "m1", "Work"}});
        fixture.start();
        // The launch work refreshes the account's labels on its own; let it settle first, so only
        // the reads below can publish anything.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return fixture.state->accounts().refreshingAccountIds().empty(); }, 10'000));
        ASSERT_FALSE(await(fixture.state->snapshotReads().refreshSnapshot()).failed());
    }

    StateTestFixture fixture;
};

// The fixture is never started, so there is no open storage. The refresh then ends without an
// error and without starting a read, which makes it harmless to call early.
TEST(SnapshotRefreshWithoutStorage, ReadsAndPublishesNothing) {
    StateTestFixture fixture;
    const RefreshResult result = await(fixture.state->snapshotReads().refreshSnapshot());
    EXPECT_FALSE(result.failed());
    EXPECT_EQ(fixture.state->snapshotReads().accountsReadsStarted(), 0);
    EXPECT_TRUE(fixture.state->smartFolders().mappings().empty());
}

TEST_F(SnapshotRefresh, PublishesWhatChangedAndAnUnchangedSnapshotWakesNoOne) {
    auto& state = *fixture.state;
    ASSERT_EQ(state.mailLists().messagesByMapping().at("work").size(), 1u);

    // One counter is attached to ten signals across six parts of the state, so a single needless
    // publish from any of them makes the zero check fail.
    int changes = 0;
    const auto count = [&changes] { ++changes; };
    connectEach(state.mailLists(),
                {&MailLists::messagesByMappingChanged, &MailLists::conversationsByMappingChanged,
                 &MailLists::messageCountsByLabelChanged},
                &state, count);
    connectEach(state.accounts(), {&Accounts::accountsChanged, &Accounts::labelsByAccountChanged}, &state,
                count);
    connectEach(state.smartFolders(), {&SmartFolders::mappingsChanged}, &state, count);
    connectEach(state.signIn(), {&SignIn::accountsNeedingReconnectChanged}, &state, count);
    connectEach(state.summaries(),
                {&Summaries::summariesByMappingChanged, &Summaries::summarizePresetsChanged}, &state, count);
    connectEach(state.downloads(), {&Downloads::downloadedBytesChanged}, &state, count);
    EXPECT_FALSE(await(state.snapshotReads().refreshSnapshot()).failed());
    EXPECT_EQ(changes, 0);

    MessageRepository(fixture.database()).upsert(message("a", "m2", "t2", 20), {{"a", "m2", "Work"}});
    EXPECT_FALSE(await(state.snapshotReads().refreshSnapshot()).failed());
    EXPECT_EQ(state.mailLists().messagesByMapping().at("work").size(), 2u);
    // Only some change is required, not a number: one new message can alter several lists, and
    // each has its own signal.
    EXPECT_GT(changes, 0);
}

TEST_F(SnapshotRefresh, RequestsMadeTogetherShareAtMostOneMoreRead) {
    auto& state = *fixture.state;
    const std::int64_t before = state.snapshotReads().accountsReadsStarted();
    int answered = 0;
    // The coroutine refers to locals of the test, so the test must not return before all three
    // have finished; the wait for `answered` ensures that.
    const auto request = [&]() -> QCoro::Task<> {
        co_await state.snapshotReads().refreshSnapshot();
        ++answered;
    };
    // Every worker is kept busy until all three asked, so the first read is still to run when
    // the others ask, however fast a read is.
    std::promise<void> release;
    // A shared future can be copied into each blocking job, so one set_value() frees all the
    // threads.
    const std::shared_future<void> released = release.get_future().share();
    for (int thread = 0; thread < fixture.workers.pool().maxThreadCount(); ++thread) {
        fixture.workers.pool().start([released] { released.wait(); });
    }
    // A QCoro task starts running when it is called, and goes on after its handle is dropped, so
    // each call asks for a refresh at once.
    request();
    request();
    request();
    // This has to come before the wait below: with all the workers blocked no read could run, and
    // no request would be answered.
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return answered == 3; }));
    // The first request starts a read and the two that follow can share one more, so the
    // difference is 1 or 2. A read for each request would make it 3.
    EXPECT_LE(state.snapshotReads().accountsReadsStarted() - before, 2);
}

TEST_F(SnapshotRefresh, AFailingReloadIsReportedAndStaysAfterALaterSuccess) {
    auto& state = *fixture.state;
    // With the table renamed the database stays open but reading the mappings fails, and renaming
    // it back repairs that without loss of data.
    fixture.database()->write(
        [](DatabaseConnection& db) { db.executeScript("ALTER TABLE mappings RENAME TO held"); });
    EXPECT_TRUE(await(state.snapshotReads().refreshSnapshot()).failed())
        << "an awaited refresh gives the error";
    EXPECT_TRUE(state.notifications().notificationCentre().errors().empty()) << "and reports nothing itself";

    // Nobody awaits this call, so its error would be lost if it did not go to the notification
    // centre.
    state.snapshotReads().requestReload();
    ASSERT_TRUE(waitUntil([&] { return !state.notifications().notificationCentre().errors().empty(); }));
    const AppNotification report = state.notifications().notificationCentre().errors().front();
    EXPECT_EQ(report.id, "storage");
    EXPECT_EQ(report.title, "Couldn’t load your Smart Folders");

    fixture.database()->write(
        [](DatabaseConnection& db) { db.executeScript("ALTER TABLE held RENAME TO mappings"); });
    await(state.snapshotReads().reload());
    // A successful reload does not clear the report. The count of one also shows that no second
    // report was added.
    EXPECT_EQ(state.notifications().notificationCentre().errors().size(), 1u);
}

TEST_F(SnapshotRefresh, ProgressReloadsAreAtMostOneASecond) {
    auto& state = *fixture.state;
    const std::int64_t before = state.snapshotReads().accountsReadsStarted();
    state.snapshotReads().reloadForProgress();
    // The first progress reload reads without delay. Its start is awaited before the clock moves,
    // so the half seconds below are counted from it.
    ASSERT_TRUE(waitUntil([&] { return state.snapshotReads().accountsReadsStarted() == before + 1; }));
    fixture.clock.advance(std::chrono::milliseconds(500));
    // The calls at 500 ms and at 1000 ms bring one read between them, giving `before + 2`. Had
    // both read, the final count would be `before + 4` and not `before + 3`.
    state.snapshotReads().reloadForProgress();
    fixture.clock.advance(std::chrono::milliseconds(500));
    state.snapshotReads().reloadForProgress();
    ASSERT_TRUE(waitUntil([&] { return state.snapshotReads().accountsReadsStarted() == before + 2; }));
    const auto lastRefresh = [&]() -> QCoro::Task<> { co_await state.snapshotReads().refreshSnapshot(); };
    await(lastRefresh());
    EXPECT_EQ(state.snapshotReads().accountsReadsStarted(), before + 3)
        << "only the awaited refresh read once more";
}

TEST_F(SnapshotRefresh, AnAccountsOnlyReadPublishesTheStoredAccounts) {
    auto& state = *fixture.state;
    fixture.database()->write([](DatabaseConnection& db) {
        insertRecord(db, account("b"));
        insertRecord(db, LabelRecord{"b", "INBOX", "Inbox", "system", std::nullopt});
    });
    await(state.snapshotReads().reloadAccounts());
    ASSERT_EQ(state.accounts().accounts().size(), 2u);
    EXPECT_EQ(state.accounts().labelsByAccount().at("b").size(), 1u);
    // Equal counts mean that the latest read started is also the latest applied, so no read is
    // left that could still replace these accounts.
    EXPECT_EQ(state.snapshotReads().accountsReadApplied(), state.snapshotReads().accountsReadsStarted());

    // Without the labels table the next read fails. The accounts already published stay as they
    // are, and this kind of reload posts no error.
    fixture.database()->write([](DatabaseConnection& db) { db.executeScript("DROP TABLE labels"); });
    await(state.snapshotReads().reloadAccounts());
    EXPECT_EQ(state.accounts().accounts().size(), 2u);
    EXPECT_TRUE(state.notifications().notificationCentre().errors().empty());
}

} // namespace
} // namespace corvane::testing
