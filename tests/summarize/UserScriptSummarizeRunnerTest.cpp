/*
 * Drives the summarise runner against real shell scripts and judges it by what it returns, throws,
 * logs and leaves behind. Some tests install the generated script with presets; others write their
 * own, which reports its outcome to the status file named by its fourth argument. The fixture's
 * run passes a preset id, limit and stop token to the runner, and failure turns the error thrown
 * into a value to compare. Several scripts save a process id, so that a test can check that the
 * process has ended.
 */
#include "core/summarize/UserScriptSummarizeRunner.h"

#include "core/base/CancellationError.h"
#include "core/summarize/SummarizerScriptInstaller.h"
#include "tests/summarize/ScriptsFolderFixture.h"
#include "tests/summarize/SummarizeTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::fileText;
using testing::thrownBy;

// A clock whose waits end only when the test opens the gate; they record what was asked.
class GatedClock final : public Clock {
public:
    TimePoint now() const override { return TimePoint{}; }
    bool sleepFor(Duration duration, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        // Recorded before the wait, so the length asked for is known even when a stop cuts the
        // wait short.
        sleeps_.push_back(duration);
        // This overload, which condition_variable_any offers, also wakes on a stop request, so a
        // runner that finishes early isn't stuck behind a closed gate.
        changed_.wait(lock, stop, [this] { return open_; });
        // False means the wait was stopped, even if the gate is open by then.
        return !stop.stop_requested();
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<Duration> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
    std::vector<Duration> sleeps_;
};

SummarizePresetRecord preset(std::string id, std::string command) {
    return {id, "Preset " + id, "prompt", std::move(command), 100, 10, 1};
}

class UserScriptSummarizeRunnerTest : public testing::ScriptsFolderFixture {
protected:
    void SetUp() override {
        ScriptsFolderFixture::SetUp();
        runner.readerGracePeriod = 200ms;
    }

    void install(const std::vector<SummarizePresetRecord>& presets) {
        ASSERT_EQ(SummarizerScriptInstaller::install(folder, presets), SummarizerScriptState::installed);
    }
    // A script of our own in place of the generated one.
    void installScript(const std::string& text) {
        std::filesystem::create_directories(folder);
        testing::writeText(folder / "summarize.sh", "#!/bin/sh\n" + text);
        // The runner refuses a script without the execute bit, as ReportsWhyItCannotRun checks.
        std::filesystem::permissions(folder / "summarize.sh", std::filesystem::perms(0755));
    }

    std::string run(const std::string& presetId,
                    std::optional<std::chrono::duration<double>> timeout = 600.0s,
                    std::stop_token stop = {}) {
        return runner.run({presetId, "ignored", "the prompt", timeout}, stop);
    }

    // The error type can be changed because cancelling throws CancellationError rather than a
    // SummarizeEngineError.
    template <class Error = SummarizeEngineError>
    std::optional<Error> failure(const std::string& presetId,
                                 std::optional<std::chrono::duration<double>> timeout = 600.0s) {
        return thrownBy<Error>([&] { run(presetId, timeout); });
    }

    UserScriptSummarizeRunner runner;
};

TEST_F(UserScriptSummarizeRunnerTest, RunsThePresetThroughTheScript) {
    install({preset("cat", "cat"), preset("timeout", "printf %s \"$timeout\""),
             preset("fail", "echo oops >&2; exit 5"), preset("none", "")});

    EXPECT_EQ(run("cat"), "the prompt");
    // The script is handed a number even when the run has no limit: 604800 seconds, which is seven
    // days.
    EXPECT_EQ(run("timeout", std::nullopt), "604800");
    // Limits reach the script as whole seconds, rounded up, so 0.2 s becomes 1 rather than 0.
    EXPECT_EQ(run("timeout", 0.2s), "1");
    EXPECT_EQ(run("timeout", 600.0s), "600");

    EXPECT_EQ(failure("fail"), SummarizeEngineError::runnerFailed(5));
    // The 5 bytes are "oops" and its newline; the log gives the count and masks the text.
    EXPECT_TRUE(logged("summariser: runner exited with status 5 (5 bytes on stderr: <private>)"));

    // A preset with an empty command and an id the script doesn't know are told apart by their
    // messages.
    EXPECT_EQ(failure("none"), SummarizeEngineError::runnerUnavailable(
                                   "Corvane: preset “Preset none” has no runner command."));
    EXPECT_EQ(failure("missing"),
              SummarizeEngineError::runnerUnavailable(
                  "Corvane: no summariser command for preset missing; reinstall the summariser "
                  "script from Corvane Settings."));
    EXPECT_TRUE(testing::runnerFolders().empty());
}

// An ignored SIGTERM stays ignored across exec, so the sleep itself, running under the saved
// process id, withstands the signal.
TEST_F(UserScriptSummarizeRunnerTest, TheScriptsTimeOutStopsTheWholeRun) {
    // Without job control the script cannot reach a child that ignores SIGTERM once its
    // parent is gone; the runner still leaves nothing behind.
    install({preset("slow",
                    "(trap '' TERM; exec sleep 30) & echo $! > " + (directory / "pid").string() + "; wait")});
    // A limit of zero is reported as 0 s; rounding up leaves whole seconds as they are.
    EXPECT_EQ(failure("slow", 0.0s), SummarizeEngineError::runnerTimedOut(0s));
    EXPECT_TRUE(testing::processEnds(std::stoi(fileText(directory / "pid"))));
    EXPECT_TRUE(testing::runnerFolders().empty());
}

TEST_F(UserScriptSummarizeRunnerTest, CancellingAsksTheScriptToStop) {
    const auto started = directory / "started";
    install({preset("slow", "touch " + started.string() + "; sleep 30")});
    // Declared before the thread that uses it, so the jthread is joined before the stop source is
    // destroyed.
    std::stop_source stop;
    std::jthread canceller([&] {
        // Waiting for the file makes the stop arrive while the command is running, not before it
        // starts.
        testing::awaitFile(started);
        stop.request_stop();
    });
    EXPECT_TRUE(thrownBy<CancellationError>([&] { run("slow", 600.0s, stop.get_token()); }));
    EXPECT_TRUE(testing::runnerFolders().empty());
}

TEST_F(UserScriptSummarizeRunnerTest, TheWatchdogGivesUpOnAHungScript) {
    GatedClock clock;
    runner.clock = &clock;
    runner.gracePeriod = 30s;
    const auto pid = directory / "pid";
    // The id is written under another name and moved into place, so the awaited file is complete
    // as soon as it appears. exec keeps the shell's process id, which makes the saved id that of
    // the sleep.
    installScript("echo $$ > " + (pid.string() + ".tmp") + "; mv " + pid.string() + ".tmp " + pid.string() +
                  "; exec sleep 30\n");
    std::jthread expire([&] {
        testing::awaitFile(pid);
        clock.open();
    });
    // The limit of 2.5 s is rounded up to 3 s in the error.
    EXPECT_EQ(failure("any", 2.5s), SummarizeEngineError::runnerTimedOut(3s));
    // One wait of 43 s was asked for: the 3 s limit and the 30 s gracePeriod make 33, and the
    // other 10 come from neither this test nor SetUp.
    EXPECT_EQ(clock.sleeps(), std::vector<Clock::Duration>{43s});
    EXPECT_TRUE(testing::processEnds(std::stoi(fileText(directory / "pid"))));
}

TEST_F(UserScriptSummarizeRunnerTest, JudgesTheRunByItsStatusFile) {
    installScript("echo early; exit 9\n");
    // With no status file and a non-zero exit the error carries -1; the real exit code, 9, goes to
    // the log.
    EXPECT_EQ(failure("any"), SummarizeEngineError::runnerFailed(-1));
    EXPECT_TRUE(logged(
        "summariser: script failed without reporting a status: exit 9 (0 bytes on stderr: <private>)"));

    installScript("printf 'answer\\377'\n");
    // Exit 0 without a status file still counts as success. The octal 377 is the byte 0xFF, which
    // is not valid UTF-8 and comes back as U+FFFD.
    EXPECT_EQ(run("any"), "answer\uFFFD");

    installScript("echo out; echo 'exit 0' > \"$4\"\n");
    EXPECT_EQ(run("any"), "out\n");

    // The text after the word "error" in the status file ends up in the message.
    installScript("echo 'error could not save the prompt' > \"$4\"; exit 70\n");
    EXPECT_EQ(failure("any"),
              SummarizeEngineError::runnerUnavailable(
                  "The summariser script could not start the runner: could not save the prompt."));

    installScript("printf 'first\\n\\nsecond\\n\\n' >&2; echo unavailable > \"$4\"; exit 64\n");
    // The message is the last line on stderr that isn't blank; with blank lines alone, as in the
    // next case, installMessage takes its place.
    EXPECT_EQ(failure("any"), SummarizeEngineError::runnerUnavailable("second"));

    installScript("printf '\\n\\n' >&2; echo unavailable > \"$4\"; exit 64\n");
    EXPECT_EQ(failure("any"), SummarizeEngineError::runnerUnavailable(
                                  std::string(UserScriptSummarizeRunner::installMessage)));

    installScript("echo timeout > \"$4\"; exit 124\n");
    EXPECT_EQ(failure("any", 0.5s), SummarizeEngineError::runnerTimedOut(1s));

    // Same exit code as the timeout above: the word in the status file decides which error is
    // thrown.
    installScript("echo cancelled > \"$4\"; exit 124\n");
    EXPECT_TRUE(failure<CancellationError>("any"));
    EXPECT_TRUE(testing::runnerFolders().empty());
}

TEST_F(UserScriptSummarizeRunnerTest, OutputHeldOpenAfterTheScriptEndsIsCutOff) {
    // The background sleep inherits the script's stdout and keeps it open after the script has
    // exited, so the runner can't wait for end of file.
    installScript("echo answer; sleep 30 & echo $! > " + (directory / "pid").string() +
                  "; echo 'exit 0' > \"$4\"\n");
    EXPECT_EQ(run("any"), "answer\n");
    // The 200 ms readerGracePeriod from SetUp shows as 0s because the log gives whole seconds.
    EXPECT_TRUE(
        logged("summariser: script exited but its output was still open after 0s; using what was read"));
    EXPECT_TRUE(testing::processEnds(std::stoi(fileText(directory / "pid"))));
}

TEST_F(UserScriptSummarizeRunnerTest, ReportsWhyItCannotRun) {
    runner.prepare = [] { return std::optional<std::string>("Reinstall the script."); };
    EXPECT_EQ(failure("any"), SummarizeEngineError::runnerUnavailable("Reinstall the script."));

    // An empty optional means prepare found nothing wrong, so the run goes on to look for the
    // script itself.
    runner.prepare = [] { return std::optional<std::string>(); };
    const auto message =
        SummarizeEngineError::runnerUnavailable(std::string(UserScriptSummarizeRunner::installMessage));
    EXPECT_EQ(failure("any"), message);
    installScript("echo hi\n");
    std::filesystem::permissions(folder / "summarize.sh", std::filesystem::perms(0644));
    EXPECT_EQ(failure("any"), message);
    EXPECT_TRUE(testing::runnerFolders().empty());
}

} // namespace
} // namespace corvane
