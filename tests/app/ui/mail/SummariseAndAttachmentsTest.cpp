/*
 * Covers the summarise button of a Smart Folder and the reader that finds attachment folders. The
 * button is tested three ways: as a value computed from the state, as a toolbar action over a
 * recording runner, and inside the mail column with the real controller and database. In the last,
 * a Gmail double holds the fetch open so that the run can be stopped halfway. The reader test
 * answers its requests by hand, to show that a changed manifest asks again and an outdated answer
 * is ignored.
 */
#include "app/actions/UserActions.h"
#include "app/state/SummarizationController.h"
#include "app/ui/mail/AttachmentFoldersReader.h"
#include "app/ui/mail/SmartFolderMailColumn.h"
#include "app/ui/mail/SummariseToolbarItems.h"
#include "core/base/CancellationError.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SummaryRepository.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/ui/mail/MailTestData.h"
#include "tests/support/StorageTestDatabase.h"
#include "tests/support/UnansweredGmailService.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QToolBar>
#include <QToolButton>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace corvane::testing {
namespace {

// Records what the toolbar asks for. Its coroutines finish without suspending, so the test can
// check the results as soon as trigger() returns.
class RecordingRunner final : public SummariseRunner {
public:
    explicit RecordingRunner(LaunchStatus& state) : state_(state) {}
    QCoro::Task<> summarize(MappingRecord mapping) override {
        summarized.push_back(mapping.id);
        co_return;
    }
    QCoro::Task<> installScript() override {
        ++installs;
        // Publishing the installed state is what lets the toolbar go on to summarise. With the
        // flag off the script stays uninstalled, as after a cancelled installation.
        if (installSucceeds) {
            state_.summaries().setSummarizerScriptState(SummarizerScriptState::installed);
        }
        co_return;
    }
    void stop(const std::string& mappingId) override { stopped.push_back(mappingId); }

    LaunchStatus& state_;
    bool installSucceeds = true;
    int installs = 0;
    std::vector<std::string> summarized;
    std::vector<std::string> stopped;
};

class SummariseToolbarTest : public ::testing::Test {
protected:
    SummariseToolbarTest() {
        folder = mapping("m1", labelRule({{"a", "INBOX"}}));
        // Must match the id of the preset published below, because a folder whose preset can't be
        // found gets no button.
        folder.summarizePresetId = "p";
        SummarizePresetRecord preset;
        preset.id = "p";
        preset.name = "Short";
        state().summaries().setSummarizePresets({preset});
    }
    LaunchStatus& state() { return *fixture.state; }

    StateTestFixture fixture;
    MappingRecord folder;
};

TEST_F(SummariseToolbarTest, TheButtonFollowsTheStateOfTheFolder) {
    state().summaries().setMissingSummariesByMapping({{"m1", 1}});
    auto button = summariseButton(folder, state());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->help, "Summarise 1 new email");
    EXPECT_TRUE(button->enabled);
    state().summaries().setMissingSummariesByMapping({{"m1", 3}});
    EXPECT_EQ(summariseButton(folder, state())->help, "Summarise 3 new emails");

    // The count of 3 is still published, but a folder with this layout is treated as having
    // nothing to summarise.
    folder.layout = "emlFilesOnly";
    button = summariseButton(folder, state());
    EXPECT_EQ(button->help, "Every email is summarised");
    EXPECT_FALSE(button->enabled);

    // No preset has this id, so the button goes away.
    folder.summarizePresetId = "deleted";
    EXPECT_FALSE(summariseButton(folder, state()));
    // A running summary brings the button back even without a preset; otherwise there would be no
    // way to stop it.
    state().summaries().setSummarizingMappingIds({"m1"});
    EXPECT_EQ(summariseButton(folder, state())->text, "Stop Summarising");
}

TEST_F(SummariseToolbarTest, SummariseInstallsTheScriptFirstAndStopCancels) {
    state().summaries().setMissingSummariesByMapping({{"m1", 2}});
    state().summaries().setSummarizerScriptState(SummarizerScriptState::notInstalled);
    // Declared before the toolbar items, which use it, so that it outlives them.
    RecordingRunner runner(state());
    SummariseToolbarItems items(folder, state(), runner);
    ASSERT_TRUE(items.action()->isVisible());
    // One click does both steps: the script is missing, so it is installed first, and then m1 is
    // summarised.
    items.action()->trigger();
    EXPECT_EQ(runner.installs, 1);
    EXPECT_EQ(runner.summarized, (std::vector<std::string>{"m1"}));

    // The recorder starts no real run, so the test publishes the running state itself. The same
    // action now stops instead of starting.
    state().summaries().setSummarizingMappingIds({"m1"});
    EXPECT_EQ(items.action()->text(), "Stop Summarising");
    items.action()->trigger();
    EXPECT_EQ(runner.stopped, (std::vector<std::string>{"m1"}));

    state().summaries().setSummarizingMappingIds({});
    state().summaries().setSummarizerScriptState(SummarizerScriptState::notInstalled);
    runner.installSucceeds = false;
    items.action()->trigger();
    // The one entry is from the first click.
    EXPECT_EQ(runner.summarized.size(), 1u) << "a cancelled installation summarises nothing";
}

// A Gmail whose full messages never arrive: a fetch waits until its run is stopped.
class StalledGmail final : public UnansweredGmailService {
public:
    GmailFullMessage fullMessage(const std::string&, const std::string&, std::stop_token stop) override {
        // Counted before the wait, so the test can tell that a fetch has begun.
        ++fetches;
        std::mutex mutex;
        std::condition_variable_any stopped;
        std::unique_lock lock(mutex);
        // The predicate is never true and nothing notifies, so the wait ends when a stop is
        // requested and at no other time. The mutex can be local because it guards no shared data.
        stopped.wait(lock, stop, [] { return false; });
        throw CancellationError();
    }
    // Atomic because the fetch blocks on a worker while the test thread reads the count.
    std::atomic<int> fetches = 0;
};

// The mail column's toolbar over the real summarisation controller and a real database: the
// run it starts can be stopped from the same place, and stopping is no failure.
TEST(SummariseToolbarInTheMailColumn, StopsTheRunningSummaryOfItsSmartFolder) {
    StateTestFixture fixture;
    auto gmail = std::make_shared<StalledGmail>();
    LaunchEnvironment launch = fixture.environment();
    launch.gmailFactory = [gmail](std::shared_ptr<TokenStore>) -> std::shared_ptr<GmailService> {
        return gmail;
    };
    // Lets work already on the pool finish before the state it may belong to is replaced.
    fixture.workers.pool().waitForDone();
    fixture.state = std::make_unique<LaunchStatus>(fixture.settings, fixture.workers,
                                                   std::make_shared<InMemoryTokenStore>(), launch);
    userActions(*fixture.state);
    // Set before start(), so that syncing is already paused when the state comes up.
    fixture.state->syncStatus().setIsSyncPaused(true);
    fixture.start();
    LaunchStatus& state = *fixture.state;
    const auto pool = state.storage().database()->dbPool();
    // Rows for one summary to make: an account, a message in INBOX without a summary, a preset,
    // and a folder that uses both the label and the preset.
    AccountRepository(pool).upsert(account("a", "ada@example.com"));
    const auto stored = message("a", "msg1", "t1", 1'700'000'000'000LL);
    MessageRepository(pool).upsert(stored, labelsOf(stored, {"INBOX"}));
    SummarizePresetRepository(pool).upsert({"P1", "Short", "Summarise.", "cat", 10, 0, 1});
    MappingRecord folder = mapping("m1", labelRule({{"a", "INBOX"}}), "Receipts");
    folder.outputPath = (fixture.folder.path() / "out").string();
    folder.summarizePresetId = "P1";
    MappingRepository(pool).upsert(folder);
    // The rows went straight into the database, so the state has to read them before the column
    // can see them. The count of 1 below is that one message.
    await(state.snapshotReads().reload());
    ASSERT_EQ(state.summaries().missingSummariesByMapping().at("m1"), 1);

    TestEditor editor{formWith({labelToken("INBOX")})};
    SmartFolderMailColumn column(folder, state, editor, {});
    column.resize(560, 200);
    column.show();
    auto* toolbar = column.findChild<QToolBar*>("summariseToolbar");
    ASSERT_NE(toolbar, nullptr);
    QAction* action = column.summariseItems()->action();
    ASSERT_TRUE(toolbar->isVisible());
    EXPECT_EQ(action->text(), "Summarise");
    EXPECT_EQ(action->toolTip(), "Summarise 1 new email");

    // Clicks the button in the toolbar row instead of triggering the action, so the path the user
    // takes is tested.
    qobject_cast<QToolButton*>(toolbar->widgetForAction(action))->click();
    // Waits until the worker is inside the fetch. Stopping earlier would not test a run in
    // progress.
    ASSERT_TRUE(waitUntil([&] { return gmail->fetches > 0; }));
    EXPECT_EQ(action->text(), "Stop Summarising");
    EXPECT_TRUE(state.summarization().tasks().contains("m1"));
    saveScreenshot(&column, "mail-column-stop-summarising");

    qobject_cast<QToolButton*>(toolbar->widgetForAction(action))->click();
    // The stop request wakes the fetch on its worker, and the controller clears the running state
    // some time after the click returns.
    ASSERT_TRUE(waitUntil([&] { return state.summaries().summarizingMappingIds().empty(); }));
    EXPECT_TRUE(state.summarization().tasks().empty());
    // The fetch ended with a CancellationError, which must not be stored as an error of the
    // folder.
    EXPECT_TRUE(state.summaries().summarizeErrorByMapping().empty()) << "a stopped run is no failure";
    EXPECT_EQ(action->text(), "Summarise");

    // A Smart Folder without a preset has no button, and the toolbar row goes away with it.
    folder.summarizePresetId.reset();
    column.setMapping(folder);
    EXPECT_FALSE(toolbar->isVisible());
}

// Keeps each manifest and its callback at the same index, so answers can be given late or out of
// order.
class ManualFolderSource final : public AttachmentFolderSource {
public:
    void refresh(const AttachmentFoldersManifest& manifest,
                 std::function<void(std::set<std::string>)> done) override {
        asked.push_back(manifest);
        answers.push_back(std::move(done));
    }
    std::vector<AttachmentFoldersManifest> asked;
    std::vector<std::function<void(std::set<std::string>)>> answers;
};

TEST(AttachmentFoldersReader, ReadsAgainOnANewManifestAndDropsStaleAnswers) {
    StateTestFixture fixture;
    MappingRecord folder = mapping("m1", labelRule({{"a", "INBOX"}}));
    folder.attachmentsMode = "extracted";
    folder.lastSyncAt = 7;
    ManualFolderSource source;
    std::set<std::string> folders;
    int writes = 0;
    // The reader gets one function to read the current set and one to replace it. The second
    // counts its calls, which shows when an answer was passed on.
    AttachmentFoldersReader reader(
        folder, *fixture.state, source, [&]() -> const std::set<std::string>& { return folders; },
        [&](std::set<std::string> answer) {
            folders = std::move(answer);
            ++writes;
        });
    // Building the reader is enough to ask the first time.
    ASSERT_EQ(source.asked.size(), 1u);
    // In the version, 7 is the folder's lastSyncAt, and the last part is empty until files are
    // being written.
    EXPECT_EQ(source.asked[0], (AttachmentFoldersManifest{"m1", true, "0|7|markdown|"}));

    // Changes the last part of the version to "writing", and the new manifest makes the reader ask
    // again.
    fixture.state->syncStatus().setWritingFilesMappingIds({"m1"});
    ASSERT_EQ(source.asked.size(), 2u);
    EXPECT_EQ(source.asked[1].version, "0|7|markdown|writing");
    // Answers the first request after the second was made, so the result belongs to an outdated
    // manifest.
    source.answers[0]({"stale"});
    EXPECT_EQ(writes, 0);
    source.answers[1]({"t1"});
    EXPECT_EQ(folders, (std::set<std::string>{"t1"}));

    // The format is part of the manifest too, so a new one leads to a third request.
    folder.messageFormat = "html";
    reader.setMapping(folder);
    ASSERT_EQ(source.asked.size(), 3u);
    // The same set as the one already held, which the reader compares before it writes.
    source.answers[2]({"t1"});
    EXPECT_EQ(writes, 1) << "an equal answer writes nothing";
}

} // namespace
} // namespace corvane::testing
