/*
 * Runs mail summaries end to end over a real SQLite database, a loopback mail server and shell
 * commands, then checks what reaches the tables, the disk, the log and the published state. The
 * fixture sets up five messages, a Smart Folder F1 and a preset P1, and tests change the preset's
 * command to make a run succeed, fail or hang. A run is a coroutine that registers itself as soon
 * as it is called and is awaited for its result. Rows written straight through a repository need a
 * reload before a run, whereas preset changes are published at once and stored later by a worker,
 * so tests wait for that write before reading the table.
 */
#include "app/state/SummarizationController.h"

#include "app/actions/UserActions.h"
#include "app/platform/FakeDesktopNotifier.h"
#include "app/platform/FakeFolderChooser.h"
#include "app/state/SyncController.h"
#include "app/state/SystemNotifications.h"
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/RealGmailService.h"
#include "core/platform/HttpClient.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SummaryRepository.h"
#include "core/summarize/ShellQuoting.h"
#include "core/summarize/SummarizeEngine.h"
#include "tests/app/support/GuiThreadStatements.h"
#include "tests/app/support/LogCapture.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/GmailTestServer.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::waitUntil;

// Used both as account id and as mail address, so the stored messages, the label rules and the
// loopback server agree on one key.
const std::string account = "ada@example.com";

// Reads in binary so bytes arrive unchanged. A file that can't be opened gives an empty string, so
// a missing log shows up as a failed comparison and not as an exception.
std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A started state over a real database whose Gmail is a loopback stand-in holding the Smart
// Folder's mail, with one preset whose command is a shell script answering the JSON contract.
class SummarizationControllerTest : public ::testing::Test, protected testing::StateTestFixture {
protected:
    // The order matters: the state must exist before pool() can reach the database through it, and
    // the folder and preset must be in place before the final reload, which makes them visible to
    // the controller.
    SummarizationControllerTest() {
        LaunchEnvironment launch = environment();
        // The base address is captured by value, so the factory holds no reference to the fixture
        // when the state calls it.
        launch.gmailFactory =
            [base = gmail.baseURL()](std::shared_ptr<TokenStore>) -> std::shared_ptr<GmailService> {
            auto tokens = std::make_shared<FixedTokenProvider>("token");
            auto client = std::make_shared<const GmailAPIClient>(
                *tokens, HttpClient::shared(), base, GmailAPIRetryPolicy{1, 0.001, 0.001},
                SystemClock::shared(), SystemGmailAPIRandomSource::shared());
            // The client was given only the provider object, without a share in its ownership.
            // Handing the shared pointer to the service ties the provider's lifetime to the
            // service that uses both.
            return std::make_shared<RealGmailService>(std::move(client), std::move(tokens));
        };
        // Drains the worker pool before the assignment below replaces the state, so no queued job
        // is still using an earlier state while it is destroyed.
        workers.pool().waitForDone();
        state =
            std::make_unique<LaunchStatus>(settings, workers, std::make_shared<InMemoryTokenStore>(), launch);
        userActions(*state);
        start();
        AccountRepository(pool()).upsert(testing::account(account, account));
        for (int n = 1; n <= 5; ++n) {
            storeMessage("m" + std::to_string(n), n);
        }
        fs::create_directories(output());
        smartFolder = testing::mapping("F1", testing::labelRule({{account, "L"}}), "Reports");
        smartFolder.outputPath = output().string();
        smartFolder.summarizePresetId = "P1";
        MappingRepository(pool()).upsert(smartFolder);
        setCommand(answerCommand());
        reload();
    }

    // Goes through the state, so it is usable only once the constructor has built one.
    std::shared_ptr<DatabasePool> pool() { return state->storage().database()->dbPool(); }
    fs::path output() const { return folder.path() / "out"; }
    SummarizationController& controller() { return state->summarization(); }

    // Puts the same message in two places: the database row makes it count as missing a summary,
    // and the server copy supplies the text when a run fetches it. Id, thread, label and date must
    // match on both sides.
    void storeMessage(const std::string& id, int minute) {
        // Minutes space the messages out, so their order by date is fixed. For minute 3 the sum is
        // 1,700,000,180 seconds, which still fits a 32-bit int; the LL factor then widens the
        // product to 1,700,000,180,000 milliseconds.
        const auto record = testing::message(account, id, "t" + id, (1'700'000'000 + minute * 60) * 1000LL);
        MessageRepository(pool()).upsert(record, testing::labelsOf(record, {"L"}));
        testing::TestMailMessage mail;
        mail.id = id;
        mail.threadId = "t" + id;
        mail.labelIds = {"L"};
        mail.internalDateMs = record.internalDate.value_or(0);
        mail.from = "Ann Example <ann@example.com>";
        mail.to = account;
        mail.subject = "Report " + id;
        // The header is the same for each message and equals the base time above without the
        // minutes, so only the internal date tells the messages apart in time.
        mail.date = "Tue, 14 Nov 2023 22:13:20 +0000";
        // The body holds a command substitution that would create a file named "injected" if a
        // shell expanded it. The first test checks that no such file appears.
        mail.textBody = "Body of " + id + " $(touch " + (folder.path() / "injected").string() + ")";
        gmail.putMessage(mail);
    }

    // The fixture script, logging the ids of each batch to runs.log.
    std::string answerCommand(const std::string& settings = "") const {
        // The settings come first as further variable assignments for the same command:
        // "SUMMARY_SKIP=m1" gives SUMMARY_SKIP=m1 SUMMARY_LOG='…' /bin/sh '…/answer.sh'. Both
        // paths are quoted because they become shell words and may hold spaces.
        return settings + " SUMMARY_LOG=" + shellQuoted((folder.path() / "runs.log").string()) + " /bin/sh " +
               shellQuoted(std::string(CORVANE_FIXTURES_DIR) + "/summarize/answer.sh");
    }
    // A command that marks that it started, then hangs.
    std::string hangingCommand() const {
        // The marker is created before the sleep, so its presence proves that the shell is
        // running. With exec the sleep takes over the shell's process, so ending that process
        // leaves no sleeping child behind.
        return "touch " + shellQuoted(marker().string()) + "; exec sleep 60";
    }
    fs::path marker() const { return folder.path() / "started"; }

    // Replaces the whole preset under its fixed id, so F1 picks up the new command without being
    // changed itself. The default batch size of 2 splits five messages into batches of 2, 2 and 1.
    // Returns before the row is stored.
    void setCommand(const std::string& command, std::int64_t batchSize = 2, std::int64_t overlap = 0) {
        controller().presets().savePreset(
            {"P1", "Test preset", "Summarise these.", command, batchSize, overlap, 100});
    }
    void reload() { await(state->snapshotReads().reload()); }

    std::map<std::string, SummaryRecord> summaries() { return SummaryRepository(pool()).fetchAll(account); }
    // Tells "no entry" from "an entry with empty text", which the failure test checks separately.
    // The text is copied out, so it stays valid when a later run changes the map.
    std::optional<std::string> errorEntry() const {
        const auto& errors = state->summaries().summarizeErrorByMapping();
        const auto found = errors.find("F1");
        return found == errors.end() ? std::nullopt : std::optional(found->second);
    }
    // Prefers the published folder to the fixture's own copy, because the two can differ: after P1
    // is deleted and the state reloaded, the published one has no preset while smartFolder still
    // names it. The copy is the fallback when F1 is not in the list.
    MappingRecord current() const {
        for (const auto& mapping : state->smartFolders().mappings()) {
            if (mapping.id == "F1") {
                return mapping;
            }
        }
        return smartFolder;
    }

    // Starts a run and waits until it is under way.
    QCoro::Task<std::optional<std::int64_t>> started() {
        // The run is not awaited here, so finding its task on the next line shows that it
        // registers before it first suspends. The caller has to keep the returned task and await
        // it.
        auto run = controller().summarize(current());
        EXPECT_TRUE(controller().tasks().contains("F1"));
        return run;
    }

    testing::GmailTestServer gmail{account};
    testing::LogCapture log;
    MappingRecord smartFolder;
};

// The command starts with the shell's no-op ":", which ignores its arguments but still has the
// shell process them. That tries the placeholders bare, inside double quotes and as a file before
// the real script answers.
TEST_F(SummarizationControllerTest, ARunStoresASummaryForEveryEmailAndWritesThemIntoTheFiles) {
    // Makes sure there is work to do; otherwise the count of 0 at the end would prove nothing.
    ASSERT_EQ(state->summaries().missingSummariesByMapping().at("F1"), 5);
    // The placeholders hand the mail over as data, never as shell code.
    setCommand(": {prompt} \"{prompt}\" {promptFile}; " + answerCommand());

    const auto summarised = await(controller().summarize(current()));

    EXPECT_EQ(summarised, 5);
    const auto stored = summaries();
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored.at("m3").summary, "summary of m3");
    // One line per command run: the batch size of 2 turns five messages into two full batches and
    // a last one holding m5 alone.
    EXPECT_EQ(fileText(folder.path() / "runs.log"), "m1 m2\nm3 m4\nm5\n");
    EXPECT_FALSE(errorEntry());
    EXPECT_TRUE(state->summaries().summarizingMappingIds().empty());
    EXPECT_TRUE(controller().tasks().empty());
    // The snapshot was read again, and the tree write put the summary into the message's file.
    EXPECT_EQ(state->summaries().missingSummariesByMapping().at("F1"), 0);
    EXPECT_EQ(state->summaries().summariesByMapping().at("F1").size(), 5u);
    // Guards against a loop that matches no file, in which case the check inside it would never
    // run.
    bool found = false;
    for (const auto& entry : fs::recursive_directory_iterator(output())) {
        if (entry.path().filename().string().find("[m3]") != std::string::npos &&
            entry.path().extension() == ".md") {
            EXPECT_NE(fileText(entry.path()).find("summary of m3"), std::string::npos);
            found = true;
        }
    }
    EXPECT_TRUE(found) << "no Markdown file for m3";
    // Mail text reached the command only as data.
    EXPECT_FALSE(fs::exists(folder.path() / "injected"));
}

TEST_F(SummarizationControllerTest, StopWhileTheCommandRunsEndsCancelledWithoutAnError) {
    setCommand(hangingCommand());
    auto run = started();
    // Waits for the marker so that the cancel hits a running command and not an earlier stage of
    // the run.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(marker()); }));

    controller().tasks().at("F1").cancel();
    const auto summarised = await(std::move(run));

    // A stopped run returns the number it summarised, here 0. An empty optional is kept for runs
    // that failed or were refused.
    EXPECT_EQ(summarised, 0);
    EXPECT_FALSE(errorEntry());
    EXPECT_TRUE(state->summaries().summarizingMappingIds().empty());
    EXPECT_TRUE(summaries().empty());
    EXPECT_TRUE(log.contains("summarize: folder F1: Cancelled — 0 summarised"))
        << ::testing::PrintToString(log.lines());
}

TEST_F(SummarizationControllerTest, StopWhileMailIsFetchedEndsCancelledAndKeepsFinishedBatches) {
    // The first batch is stored, then each fetch of the second takes long enough to stop it.
    await(controller().summarize(current()));
    // The first five messages already have summaries, so these four are what the second run has to
    // fetch.
    for (int n = 6; n <= 9; ++n) {
        storeMessage("m" + std::to_string(n), n);
    }
    reload();
    // Clears the fetches counted during the first run, which could otherwise satisfy the wait
    // below before the second run has asked for anything.
    gmail.clearCounts();
    gmail.setDelay(std::chrono::milliseconds(400));
    auto run = started();
    gmail.waitForRequests("messages.get");

    controller().tasks().at("F1").cancel();
    const auto summarised = await(std::move(run));

    // The result counts this run alone; the five summaries checked below come from the run before
    // it.
    EXPECT_EQ(summarised, 0);
    EXPECT_FALSE(errorEntry());
    EXPECT_EQ(summaries().size(), 5u);
    EXPECT_EQ(fileText(folder.path() / "runs.log"), "m1 m2\nm3 m4\nm5\n") << "no command ran after the stop";
}

TEST_F(SummarizationControllerTest, TwoRunsOfOneSmartFolderNeverOverlap) {
    // A command that hangs keeps the first run under way for as long as the test needs, so the
    // second request is certain to meet it.
    setCommand(hangingCommand());
    auto first = started();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(marker()); }));

    // A second request while the first runs returns at once and leaves the first alone.
    EXPECT_EQ(await(controller().summarize(current())), std::nullopt);
    ASSERT_TRUE(controller().tasks().contains("F1"));
    EXPECT_FALSE(controller().tasks().at("F1").isCancelled());
    EXPECT_TRUE(state->summaries().summarizingMappingIds().contains("F1"));

    // The first run won't end by itself within the test's time, so it is cancelled and then
    // awaited before the fixture goes away.
    controller().tasks().at("F1").cancel();
    await(std::move(first));
    EXPECT_TRUE(state->summaries().summarizingMappingIds().empty());
}

// Commands that fail: each leaves the Smart Folder's error entry with what went wrong (which the
// notifications show as "Couldn’t summarise") and keeps the summaries already stored.
TEST_F(SummarizationControllerTest, AFailingCommandRecordsItsErrorAndLosesNothing) {
    // Gives m1 a summary in advance. Each failing case must leave it as it is, and it reduces the
    // missing messages from five to four.
    SummaryRepository(pool()).upsert(
        {account, "m1", "kept", std::chrono::system_clock::now(), std::nullopt, std::nullopt});
    reload();
    struct Case {
        std::string name;
        std::string command;
        std::string errorPart;
    };
    // An empty error part matches any text, because find("") returns 0; those cases ask only for a
    // non-empty message. 127 is the status a shell returns for a command it can't find. The
    // "megabytes" case writes 20,000,000 letters x, which is no JSON.
    const std::vector<Case> cases{
        {"garbage", "echo 'I cannot summarise today.'", "JSON"},
        {"empty", "", ""},
        {"not found", "corvane-no-such-command-here", "127"},
        {"non-zero exit", "exit 3", "3"},
        {"unknown id", "echo '[{\"message_id\": \"m999\", \"summary\": \"made up\"}]'", "m999"},
        {"megabytes", "head -c 20000000 /dev/zero | tr '\\0' x", ""},
    };
    // The cases share one fixture and run without a reload between them, so each also shows that a
    // failure doesn't block the next run.
    for (const auto& [name, command, errorPart] : cases) {
        SCOPED_TRACE(name);
        setCommand(command);
        EXPECT_EQ(await(controller().summarize(current())), std::nullopt);
        ASSERT_TRUE(errorEntry());
        EXPECT_FALSE(errorEntry()->empty());
        EXPECT_NE(errorEntry()->find(errorPart), std::string::npos) << *errorEntry();
        EXPECT_EQ(summaries().size(), 1u);
        EXPECT_EQ(summaries().at("m1").summary, "kept");
        EXPECT_TRUE(state->summaries().summarizingMappingIds().empty());
    }
    // A later good run clears the entry.
    setCommand(answerCommand());
    // m1 kept its summary, so only the other four are summarised: 5 - 1 = 4.
    EXPECT_EQ(await(controller().summarize(current())), 4);
    EXPECT_FALSE(errorEntry());
}

// A failed run stands in the notification list as "Couldn’t summarise" until a later run
// succeeds; the entry's fix is that later run.
TEST_F(SummarizationControllerTest, AFailedRunIsNotifiedUntilItsFixSucceeds) {
    using namespace std::chrono_literals;
    FakeDesktopNotifier notifier;
    SystemNotifications desktop{notifier, clock};
    state->notifications().setSystemNotifications(&desktop);
    desktop.start(*state);
    clock.advance(5s); // past the desktop's quiet start
    // Lets queued signals arrive first, then rebuilds the list at the clock's current time, then
    // searches it. The order matters because the list would otherwise be built from the state
    // before the latest run. It returns a copy, which outlives the next refresh.
    const auto shown = [&]() -> std::optional<AppNotification> {
        QCoreApplication::processEvents();
        state->notifications().refreshNotifications();
        for (const auto& entry : state->notifications().notifications()) {
            if (entry.id == "summaries:F1") {
                return entry;
            }
        }
        return std::nullopt;
    };

    setCommand("echo 'I cannot summarise today.'");
    EXPECT_EQ(await(controller().summarize(current())), std::nullopt);
    ASSERT_TRUE(errorEntry());
    EXPECT_FALSE(shown()) << "new entries wait for the settle delay";
    // Moves the clock past the settle delay. The refresh inside shown() then lets the entry
    // through.
    clock.advance(2100ms);
    const auto entry = shown();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, "Couldn\u2019t summarise Reports");
    EXPECT_EQ(entry->detail, errorEntry());
    EXPECT_EQ(entry->folderState, std::optional<std::string>("Couldn\u2019t summarise"));
    EXPECT_EQ(entry->subject, NotificationSubject::smartFolder("F1"));
    EXPECT_EQ(entry->action, NotificationAction::summarize("F1"));
    EXPECT_FALSE(entry->isDismissible());
    // Looks the entry up by folder, not by id, and must get the same one.
    EXPECT_EQ(state->notifications().notificationAffecting(current()), entry)
        << "the mail column's banner shows it";
    // It asks nothing of the user, so it stays off the desktop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::none_of(notifier.posted.begin(), notifier.posted.end(),
                             [](const auto& posted) { return posted.id == "summaries:F1"; }));

    // The fix summarises again at once; its success ends the entry.
    setCommand(answerCommand());
    state->notificationFixes().activateNotification(*entry);
    // This holds straight after the call because the fix starts the run synchronously. It hands
    // back no task to await, so the next line polls until the running set is empty.
    EXPECT_TRUE(state->summaries().summarizingMappingIds().contains("F1"));
    ASSERT_TRUE(waitUntil([&] { return state->summaries().summarizingMappingIds().empty(); }));
    EXPECT_EQ(summaries().size(), 5u);
    EXPECT_FALSE(errorEntry());
    // The clock moves in two steps with a refresh between them: the first refresh can notice that
    // the error has gone, and the one after the second step must no longer list the entry.
    clock.advance(1600ms);
    shown();
    clock.advance(1600ms);
    EXPECT_FALSE(shown());
    // Both the notifier and the desktop object are locals that are destroyed before the state, so
    // the pointer is taken back first.
    state->notifications().setSystemNotifications(nullptr);
}

// The fix finds the Smart Folder by id in the current list: one deleted since does nothing.
TEST_F(SummarizationControllerTest, TheSummarizeFixOfADeletedSmartFolderDoesNothing) {
    // A fix that did find its folder would show up in the running set straight after this call, so
    // checking at once is enough.
    state->notificationFixes().performFix(NotificationAction::summarize("gone"));
    EXPECT_TRUE(state->summaries().summarizingMappingIds().empty());
    EXPECT_TRUE(controller().tasks().empty());
    EXPECT_TRUE(summaries().empty());
}

TEST_F(SummarizationControllerTest, ACommandThatHangsPastItsTimeOutIsStoppedAndRecorded) {
    // This clock lets the time-out pass at once.
    testing::ManualClock runnerClock;
    // A second controller over the same state, so its results appear in the maps the fixture
    // reads. It holds a pointer to the clock, which is declared first and therefore outlives it.
    SummarizationController timed(state->summarizationState(),
                                  {SummarizeRunnerChoice::process, &runnerClock});
    setCommand(hangingCommand());

    EXPECT_EQ(await(timed.summarize(current())), std::nullopt);

    // The message names the full default time-out even though the manual clock let it pass without
    // real waiting.
    EXPECT_EQ(errorEntry(),
              SummarizeEngineError::runnerTimedOut(SummarizeEngine::defaultRunnerTimeout).what());
    EXPECT_TRUE(summaries().empty());
    EXPECT_TRUE(state->summaries().summarizingMappingIds().empty());
}

TEST_F(SummarizationControllerTest, ARunThatCannotStartChangesNothing) {
    controller().presets().deletePreset("P1");
    reload();
    EXPECT_FALSE(current().summarizePresetId);
    // Stands for a caller whose copy of the folder is older than the deletion: the published
    // folder has lost its preset, while this copy still names one that can't be found.
    MappingRecord withDeletedPreset = current();
    withDeletedPreset.summarizePresetId = "P1";
    EXPECT_EQ(await(controller().summarize(withDeletedPreset)), std::nullopt);
    // Unlike a command that fails, a run that never starts leaves no error entry, although both
    // return an empty optional.
    EXPECT_FALSE(errorEntry());
    EXPECT_TRUE(controller().tasks().empty());
}

TEST_F(SummarizationControllerTest, AutoSummarizeRunsQualifyingSmartFoldersOneAfterAnother) {
    // F2 and F3 use the same label rule as F1, so all three cover the same five messages. F3 has a
    // preset but not the automatic flag, so it must be passed over.
    MappingRecord second = testing::mapping("F2", testing::labelRule({{account, "L"}}), "Second", 200);
    second.summarizePresetId = "P1";
    second.autoSummarize = true;
    MappingRecord notAuto = testing::mapping("F3", testing::labelRule({{account, "L"}}), "Manual", 300);
    notAuto.summarizePresetId = "P1";
    MappingRepository(pool()).upsert(second);
    MappingRepository(pool()).upsert(notAuto);
    smartFolder.autoSummarize = true;
    MappingRepository(pool()).upsert(smartFolder);
    reload();

    std::vector<std::set<std::string>> running;
    // Connected after the reload, so the list holds only the changes made by the automatic runs.
    QObject::connect(&state->summaries(), &Summaries::summarizingMappingIdsChanged,
                     [&] { running.push_back(state->summaries().summarizingMappingIds()); });
    await(controller().autoSummarize({"F1", "F2", "F3"}));

    // F1 summarised all five; F2 shares the mail, so nothing was missing for it any more.
    EXPECT_EQ(running, (std::vector<std::set<std::string>>{{"F1"}, {}}));
    EXPECT_EQ(summaries().size(), 5u);
    await(controller().autoSummarize({}));
    EXPECT_EQ(running.size(), 2u);
}

// Sets an environment variable for as long as it lives.
class ScopedVariable {
public:
    // The old value is copied into a string because a later setenv may invalidate the pointer that
    // getenv returned. An empty optional records that the variable was not set at all, which
    // differs from being set to an empty value.
    ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            saved_ = old;
        }
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    // Restores the old value, or removes the variable if there was none. The environment belongs
    // to the whole process, so a leftover value would reach later tests.
    ~ScopedVariable() {
        if (saved_) {
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

TEST_F(SummarizationControllerTest, TheScriptRunnerWaitsForTheInstalledScriptThenRunsThroughIt) {
    const ScopedVariable shell("SHELL", "/bin/sh");
    const fs::path scripts = folder.path() / "scripts";
    // Set before the controller below is created and restored after it is destroyed, so the
    // controller sees the test's scripts folder for its whole life.
    const ScopedVariable scriptsFolder(
        std::string(SummarizerScriptInstaller::scriptsFolderEnvironmentVariable), scripts.string());
    SummarizationController script(state->summarizationState(), {SummarizeRunnerChoice::userScript});
    ASSERT_TRUE(script.usesSummarizerScript());
    // Awaited so that the published state reflects a look at the empty folder before it is
    // compared.
    await(script.updateScriptState());
    EXPECT_EQ(state->summaries().summarizerScriptState(), SummarizerScriptState::notInstalled);

    // Without the script a run fails with the install message, and automatic runs wait silently
    // after saying so once.
    EXPECT_EQ(await(script.summarize(current())), std::nullopt);
    EXPECT_EQ(errorEntry(), std::string(SummarizationController::installMessage));
    smartFolder.autoSummarize = true;
    MappingRepository(pool()).upsert(smartFolder);
    reload();
    await(script.autoSummarize({"F1"}));
    await(script.autoSummarize({"F1"}));
    const std::string skipped =
        "summarize: auto-summarise skipped until the summariser script is installed and current";
    const auto lines = log.lines();
    // Two automatic runs were skipped above, yet the line may appear only once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), skipped), 1);
    EXPECT_TRUE(summaries().empty());

    // A cancelled panel reports and changes nothing.
    FakeFolderChooser chooser;
    // An empty answer plays the user closing the folder panel without choosing.
    chooser.answers.push_back(std::nullopt);
    state->actionRequests().setUserActionPorts({.folderChooser = &chooser});
    await(script.installScript());
    ASSERT_EQ(chooser.shown.size(), 1u);
    EXPECT_EQ(chooser.shown.front().directory, scripts);
    EXPECT_EQ(chooser.shown.front().prompt, "Install");
    EXPECT_TRUE(state->notifications().notificationCentre().errors().empty());
    EXPECT_EQ(state->summaries().summarizerScriptState(), SummarizerScriptState::notInstalled);
    EXPECT_FALSE(fs::exists(scripts / "summarize.sh"));

    // Installing clears the waiting entry; the next run goes through the script.
    chooser.answers.push_back(scripts);
    await(script.installScript());
    EXPECT_EQ(state->summaries().summarizerScriptState(), SummarizerScriptState::installed);
    EXPECT_TRUE(fs::exists(scripts / "summarize.sh"));
    EXPECT_FALSE(errorEntry());
    // None of the earlier attempts stored a summary, so all five messages are still missing one.
    EXPECT_EQ(await(script.summarize(current())), 5);
    EXPECT_EQ(summaries().at("m5").summary, "summary of m5");

    // A changed command makes the installed copy outdated until the refresh rewrites it, and
    // installing into another folder is refused with both paths.
    setCommand(answerCommand("SUMMARY_SKIP=m1"));
    await(script.updateScriptState());
    EXPECT_EQ(state->summaries().summarizerScriptState(), SummarizerScriptState::installed);
    // The new setting appears in the script's text, which proves that the file was rewritten and
    // not just marked as current.
    EXPECT_NE(fileText(scripts / "summarize.sh").find("SUMMARY_SKIP=m1"), std::string::npos);
    await(script.installScript(folder.path() / "elsewhere"));
    const auto& errors = state->notifications().notificationCentre().errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().id, "summariser-install");
    EXPECT_EQ(errors.front().title, "Couldn\u2019t install the summariser");
    EXPECT_EQ(errors.front().detail, "The summariser script must be installed in " + scripts.string() +
                                         ", not " + (folder.path() / "elsewhere").string() + ".");
    EXPECT_EQ(state->summaries().summarizerScriptState(), SummarizerScriptState::installed);
}

TEST_F(SummarizationControllerTest, PresetsArePublishedAtOnceAndStoredOnAWorker) {
    std::optional<std::string> id;
    {
        // Records SQL statements run on the GUI thread while it lives. The block ends before the
        // test's own database read further down, which would otherwise be counted.
        const testing::GuiThreadStatements watch;
        id = controller().presets().createPreset();
        EXPECT_EQ(watch.seen(), std::vector<std::string>{}) << "the GUI thread stored the preset";
    }
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 36u);
    const auto created = state->summaries().summarizePreset(*id);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "New Preset");
    EXPECT_EQ(created->batchSize, 100);
    EXPECT_EQ(created->overlap, 10);
    EXPECT_EQ(created->prompt, SummarizeEngine::defaultPrompt);
    EXPECT_EQ(created->runnerCommand, SummarizeEngine::defaultRunnerCommand);
    // The preset is already published, but its row exists only once the worker has finished.
    // Without this wait the read below could find nothing.
    await(controller().presets().presetsStored());
    EXPECT_EQ(SummarizePresetRepository(pool()).fetch(*id), created);

    auto edited = *created;
    edited.batchSize = 500;
    edited.overlap = 99;
    {
        const testing::GuiThreadStatements watch;
        controller().presets().savePreset(edited);
        // The limit is applied before publishing and not just on storing: the requested 500 is
        // already 200 here. The overlap of 99 is likewise stored as 50, as checked below.
        EXPECT_EQ(state->summaries().summarizePreset(*id)->batchSize, 200);
        await(controller().presets().presetsStored());
        EXPECT_EQ(watch.seen(), std::vector<std::string>{}) << "the GUI thread stored the preset";
    }
    EXPECT_EQ(SummarizePresetRepository(pool()).fetch(*id)->overlap, 50);

    // Deleting the preset of a Smart Folder detaches it and turns its automatic summaries off.
    smartFolder.autoSummarize = true;
    MappingRepository(pool()).upsert(smartFolder);
    {
        const testing::GuiThreadStatements watch;
        controller().presets().deletePreset("P1");
        EXPECT_FALSE(state->summaries().summarizePreset(std::string("P1")));
        await(state->snapshotReads().refreshSnapshot());
        EXPECT_EQ(watch.seen(), std::vector<std::string>{}) << "the GUI thread removed the preset";
    }
    EXPECT_FALSE(current().summarizePresetId);
    EXPECT_FALSE(current().autoSummarize);
    EXPECT_EQ(state->summaries().summarizerScriptState(), SummarizerScriptState::installed);
}

// Another SQLite client (the command-line tool) holding the write lock, so a preset write waits
// behind it while reads go on.
class WriteLockHolder {
public:
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. The time-out gives another writer up to 5000 ms to finish. A failure doesn't throw,
    // so callers must check locked().
    explicit WriteLockHolder(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        sqlite3_busy_timeout(db_, 5000);
        locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLockHolder() {
        release();
        sqlite3_close(db_);
    }
    bool locked() const { return locked_; }
    // Clears the flag after the commit, so an early release followed by the destructor commits
    // only once. Nothing was written, so the commit merely gives up the lock.
    void release() {
        if (locked_) {
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
            locked_ = false;
        }
    }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

TEST_F(SummarizationControllerTest, AFailedPresetWriteIsReportedAndTheStoredPresetsComeBack) {
    // Lets the fixture's own preset write finish before the trigger exists, so that the refused
    // write is the one made below.
    await(controller().presets().presetsStored());
    // The trigger aborts updates of the table but not inserts. P1 already has a row, so saving it
    // again is an update and fails.
    pool()->withWriter([](DatabaseConnection& db) {
        db.execute("CREATE TRIGGER refuse_presets BEFORE UPDATE ON summarize_presets "
                   "BEGIN SELECT RAISE(ABORT, 'presets refused'); END");
    });
    {
        // Held, so the write cannot have failed yet when the published list is looked at.
        WriteLockHolder lock(pool()->path());
        ASSERT_TRUE(lock.locked());
        setCommand("echo never-stored", 7);
        EXPECT_EQ(state->summaries().summarizePreset(std::string("P1"))->batchSize, 7) << "published at once";
    }
    await(controller().presets().presetsStored());
    // The failure asked for a reload, which publishes what is stored.
    reload();
    // Back to 2, the batch size the fixture stored, because the 7 never reached the table.
    EXPECT_EQ(state->summaries().summarizePreset(std::string("P1"))->batchSize, 2);
    const auto& errors = state->notifications().notificationCentre().errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Couldn\u2019t save the summary preset");
    EXPECT_EQ(errors[0].id, SummarizePresets::presetsReportKey);

    pool()->withWriter([](DatabaseConnection& db) { db.execute("DROP TRIGGER refuse_presets"); });
    // A batch size of 3 differs from both the stored 2 and the refused 7, so reading it back can
    // only mean that this write succeeded.
    setCommand(answerCommand(), 3);
    await(controller().presets().presetsStored());
    EXPECT_EQ(SummarizePresetRepository(pool()).fetch("P1")->batchSize, 3);
    EXPECT_TRUE(state->notifications().notificationCentre().errors().empty())
        << "the next stored change clears the report";
}

TEST_F(SummarizationControllerTest, AReloadAndARunRightAfterAPresetChangeUseTheChange) {
    // The changed command logs to a file of its own, so the two logs show which version of the
    // preset a run used.
    const fs::path changedLog = folder.path() / "changed.log";
    const std::string changed = " SUMMARY_LOG=" + shellQuoted(changedLog.string()) + " /bin/sh " +
                                shellQuoted(std::string(CORVANE_FIXTURES_DIR) + "/summarize/answer.sh");
    // An earlier write still in the queue would be held up by the lock as well, so the queue has
    // to be empty first.
    await(controller().presets().presetsStored());
    WriteLockHolder lock(pool()->path());
    ASSERT_TRUE(lock.locked());
    // The write waits for the lock; a reload asked for now must not publish what it reads
    // before the write.
    setCommand(changed);
    // Started while the lock is held but not awaited yet: it depends on the preset write, which
    // can't go ahead until the release on the next line.
    auto reloading = state->snapshotReads().refreshSnapshot();
    lock.release();
    EXPECT_FALSE(await(std::move(reloading)).failed());
    EXPECT_EQ(state->summaries().summarizePreset(std::string("P1"))->runnerCommand, changed);
    EXPECT_EQ(SummarizePresetRepository(pool()).fetch("P1")->runnerCommand, changed);

    // Nor may a read that began before a change publish what it read.
    auto before = state->snapshotReads().refreshSnapshot();
    // Changes only the batch size, from 2 to 5, so a stale read would be recognised by its 2.
    controller().presets().savePreset({"P1", "Test preset", "Summarise these.", changed, 5, 0, 100});
    await(std::move(before));
    EXPECT_EQ(state->summaries().summarizePreset(std::string("P1"))->batchSize, 5)
        << "a read older than the change";
    reload();
    EXPECT_EQ(state->summaries().summarizePreset(std::string("P1"))->batchSize, 5);

    EXPECT_EQ(await(controller().summarize(current())), 5);
    EXPECT_TRUE(fs::exists(changedLog)) << "the run used the preset as it was before the change";
    // No run in this test used the fixture's original command, so its log must not exist.
    EXPECT_FALSE(fs::exists(folder.path() / "runs.log"));
}

} // namespace
} // namespace corvane
