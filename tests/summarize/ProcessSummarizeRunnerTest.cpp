#include "core/summarize/ProcessSummarizeRunner.h"

#include "core/base/CancellationError.h"
#include "tests/summarize/SummarizeTestSupport.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::fileText;
using testing::thrownBy;

class ProcessSummarizeRunnerTest : public ::testing::Test {
protected:
    std::string run(const std::string& command, const std::string& prompt = "the prompt",
                    std::optional<std::chrono::duration<double>> timeout = std::nullopt,
                    std::stop_token stop = {}) {
        return runner.run({"preset", command, prompt, timeout}, stop);
    }
    std::string marker(const std::string& name) const { return shellQuoted((directory / name).string()); }

    testing::TemporaryDirectory directory;
    testing::PrivateTemporaryFolder temporary{directory / "tmp"};
    ProcessSummarizeRunner runner{SystemClock::shared(), 100ms};
};

TEST_F(ProcessSummarizeRunnerTest, PlaceholdersReadThePromptFile) {
    const std::filesystem::path path = "/tmp/it's here/prompt.md";
    EXPECT_EQ(ProcessSummarizeRunner::command("cat {promptFile}", path),
              "corvane_prompt_file='/tmp/it'\\''s here/prompt.md'\ncat \"${corvane_prompt_file}\"");
    EXPECT_EQ(ProcessSummarizeRunner::command("tool {prompt} --file={promptFile}", "/p"),
              "corvane_prompt_file='/p'\n"
              "corvane_prompt=$(cat \"${corvane_prompt_file}\"; printf .)\n"
              "corvane_prompt=\"${corvane_prompt%.}\"\n"
              "tool \"${corvane_prompt}\" --file=\"${corvane_prompt_file}\"");
    EXPECT_EQ(ProcessSummarizeRunner::command("tool --fixed", "/p"), "tool --fixed");

    const std::string prompt = "It's \"quoted\" $HOME `ls` \\ and\nmore lines";
    EXPECT_EQ(run("cat {promptFile}", prompt), prompt);
    EXPECT_EQ(run("printf %s {prompt}", prompt), prompt);
    // Both placeholders are replaced, the path by the prompt file's in the working folder.
    EXPECT_EQ(run("[ {promptFile} = \"$PWD/prompt.md\" ] && printf %s {prompt}", "both"), "both");
    // A private folder of its own, gone afterwards.
    const auto folder = testing::lines(run("pwd; stat -c %a .; stat -c %a prompt.md"));
    ASSERT_EQ(folder.size(), 3u);
    const std::filesystem::path work = folder[0];
    EXPECT_EQ(work.parent_path(), directory / "tmp");
    EXPECT_EQ(work.filename().string().size(), std::string("corvane-runner-").size() + 36);
    EXPECT_EQ(folder[1], "700");
    EXPECT_EQ(folder[2], "600");
    EXPECT_FALSE(std::filesystem::exists(work));
    // No placeholder: the prompt is on standard input and beside the command.
    EXPECT_EQ(run("tr a-z A-Z", "read me"), "READ ME");
    EXPECT_EQ(run("cat prompt.md", "beside"), "beside");
}

TEST_F(ProcessSummarizeRunnerTest, MailTextNeverBecomesShellCode) {
    const std::string prompt = "$(touch " + (directory / "pwned").string() + ") `touch " +
                               (directory / "pwned2").string() + "` '; touch " +
                               (directory / "pwned3").string();
    run("printf %s \"{prompt}\"", prompt);
    run("printf %s {prompt}", prompt);
    run("echo '{prompt}'", prompt);
    EXPECT_FALSE(std::filesystem::exists(directory / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(directory / "pwned2"));
    EXPECT_FALSE(std::filesystem::exists(directory / "pwned3"));

    // Whatever the quoting around the placeholder, one argument, byte for byte.
    const auto marker = directory / "pwned4";
    const auto hostile = testing::hostilePrompt(marker);
    for (const auto& form : testing::placeholderQuotings(hostile)) {
        EXPECT_EQ(run(form.commandTemplate, hostile), form.expected) << form.commandTemplate;
    }
    EXPECT_FALSE(std::filesystem::exists(marker));

    // Far beyond the limit on one argument.
    const std::string large(300'000, 'x');
    EXPECT_EQ(run("printf %s {prompt} | wc -c", large), "300000\n");
}

// Where no quoting keeps the placeholder one word the command is refused, and nothing runs.
TEST_F(ProcessSummarizeRunnerTest, RefusesPlaceholdersThatCannotStayOneWord) {
    const std::string touch = "touch " + marker("ran") + "; ";
    for (const std::string& command :
         {touch + "printf %s \"${unset:-{prompt}}\"", touch + "echo $(( {prompt} ))",
          touch + "cat <<EOF\n{prompt}\nEOF", touch + "cat ${x-{promptFile}}",
          touch + "printf %s \"$(cat <<EOF\n{prompt}\nEOF\n)\"",
          touch + "printf %s \"$(cat <<'EOF'\n{prompt}\nEOF\n)\"",
          // Where /bin/sh is bash, these read the text as arithmetic, whose subscripts run commands.
          touch + "(( {prompt} ))", touch + "echo $[ {prompt} + 1 ]", touch + "[[ {prompt} -eq 0 ]] || true",
          touch + "let x={prompt}", touch + "echo \"$(let \"x={prompt}\")\""}) {
        SCOPED_TRACE(command);
        const auto refused = thrownBy<SummarizeEngineError>([&] { run(command); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind(), SummarizeEngineError::Kind::runnerUnavailable);
        EXPECT_NE(std::string(refused->what()).find("\"$CORVANE_PROMPT\""), std::string::npos)
            << refused->what();
    }
    EXPECT_FALSE(std::filesystem::exists(directory / "ran"));
}

// The prompt also reaches the command in the environment, so that a nested shell can read it
// without parsing it, up to the longest that every command can still be started with.
TEST_F(ProcessSummarizeRunnerTest, ExportsThePromptWithinTheArgumentLimit) {
    const std::string prompt = "$(touch " + (directory / "ran").string() + ")";
    EXPECT_EQ(run("sh -c 'printf %s \"$CORVANE_PROMPT\"'", prompt), prompt);
    EXPECT_FALSE(std::filesystem::exists(directory / "ran"));
    const std::string longest(maximumPromptBytes, 'x');
    EXPECT_EQ(run("/usr/bin/printf %s {prompt} | wc -c; /usr/bin/env | grep -c '^CORVANE_PROMPT=x'", longest),
              std::to_string(maximumPromptBytes) + "\n1\n");
    // One byte more could start no command with it in the environment: it is left out.
    EXPECT_EQ(run("/usr/bin/env | grep -c '^CORVANE_PROMPT=' || true", longest + "x"), "0\n");
}

// The longest prompt counts what the template joins to it in one word: at that length the
// command starts, one byte more and no command could be started with it.
TEST_F(ProcessSummarizeRunnerTest, TheLongestPromptCountsItsWholeWord) {
    const std::vector<std::pair<std::string, std::size_t>> limits{
        {"tool {prompt}", maximumPromptBytes},
        {"cat {promptFile} | tool --fixed", maximumPromptBytes},
        {"tool \"Summarise this: {prompt}\" --model x", longestArgumentBytes - 18},
        {"tool --text={prompt}{prompt}", (longestArgumentBytes - 7) / 2},
        {"tool \"$(printf %s '[{prompt}]')\"", longestArgumentBytes - 19},
    };
    for (const auto& [commandTemplate, longest] : limits) {
        EXPECT_EQ(maximumPromptBytesFor(commandTemplate), longest) << commandTemplate;
    }

    const std::string joined = "/usr/bin/printf %s \"Summarise this: {prompt}\" | wc -c";
    const std::string longest(maximumPromptBytesFor(joined), 'x');
    EXPECT_EQ(run(joined, longest), std::to_string(longest.size() + 16) + "\n");
    const std::string beyond(longestArgumentBytes - 16 + 1, 'x');
    EXPECT_TRUE(thrownBy<SummarizeEngineError>([&] {
        run("/usr/bin/printf %s \"Summarise this: {prompt}\"", beyond);
    })) << "the kernel's limit is where it was counted";
}

// The shell's 126 and 127 name the command the user wrote when they can only be about it;
// otherwise they say what the status means.
TEST_F(ProcessSummarizeRunnerTest, ReportsACommandThatCannotRunOrIsNotFound) {
    const auto notExecutable = directory / "tool.sh";
    testing::writeText(notExecutable, "echo hi\n");
    std::vector<std::pair<std::string, std::string>> cases{
        {"corvane-no-such-tool --fast {prompt}",
         "The runner command “corvane-no-such-tool” was not found (status 127). Check the preset's runner "
         "command in Settings."},
        {"LANG=C \"" + notExecutable.string() + "\" {prompt}",
         "The runner command “" + notExecutable.string() +
             "” could not be run (status 126). Check the preset's runner command in Settings."},
        {"exit 127", "Runner exited with status 127."},
    };
    const std::string notFound =
        "Runner exited with status 127, the shell's status for a command that was not "
        "found. Check the preset's runner command in Settings.";
    for (const std::string command :
         {"cat {promptFile} | corvane-no-such-tool", "timeout 30 corvane-no-such-tool {prompt}",
          "env corvane-no-such-tool {prompt}", "xargs corvane-no-such-tool < {promptFile}",
          "sh -c 'corvane-no-such-tool'", "true; corvane-no-such-tool", "true && corvane-no-such-tool",
          "tool=corvane-no-such-tool; $tool"}) {
        cases.emplace_back(command, notFound);
    }
    for (const auto& [command, message] : cases) {
        const auto failed = thrownBy<SummarizeEngineError>([&] { run(command); });
        ASSERT_TRUE(failed) << command;
        EXPECT_EQ(failed->kind(), SummarizeEngineError::Kind::runnerFailed);
        EXPECT_STREQ(failed->what(), message.c_str());
    }
}

TEST_F(ProcessSummarizeRunnerTest, ReturnsOutputAndReportsFailures) {
    EXPECT_EQ(run("true"), "");
    EXPECT_EQ(run("printf 'a\\377b'"), "a\uFFFDb");
    // Far more than a pipe holds, while standard error fills too.
    EXPECT_EQ(run("head -c 5000000 /dev/zero | tr '\\0' x; head -c 200000 /dev/zero >&2").size(), 5'000'000u);
    EXPECT_EQ(run("echo out; echo err >&2"), "out\n");

    const auto failed = thrownBy<SummarizeEngineError>([&] { run("echo partial; exit 1"); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, SummarizeEngineError::runnerFailed(1));
    EXPECT_STREQ(failed->what(), "Runner exited with status 1.");

    const auto killed = thrownBy<SummarizeEngineError>([&] { run("kill -9 $$"); });
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->status(), 9);
    EXPECT_TRUE(testing::runnerFolders().empty());
}

TEST_F(ProcessSummarizeRunnerTest, TimeOutStopsTheWholeProcessGroup) {
    // A pipeline that outlives its shell and a tool that ignores SIGTERM both keep the
    // output pipe open; the time-out still ends the run and leaves nothing behind.
    const std::string command =
        "(trap '' TERM; echo $$ > " + marker("pid") + "; exec sleep 30) & echo started";
    const auto started = std::chrono::steady_clock::now();
    const auto error =
        thrownBy<SummarizeEngineError>([&] { run("sh -c " + shellQuoted(command) + "; wait", "p", 0.3s); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, SummarizeEngineError::runnerTimedOut(0.3s));
    EXPECT_STREQ(error->what(), "Runner timed out after 0s.");
    EXPECT_TRUE(testing::processEnds(std::stoi(fileText(directory / "pid"))));
    EXPECT_TRUE(testing::runnerFolders().empty());
}

TEST_F(ProcessSummarizeRunnerTest, TimeOutIsTimedByTheInjectedClock) {
    testing::ManualClock clock;
    const ProcessSummarizeRunner timed(clock, 100ms);
    const auto error = thrownBy<SummarizeEngineError>(
        [&] { timed.run({"preset", "sleep 30", "p", std::chrono::duration<double>(600)}, {}); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "Runner timed out after 600s.");
    EXPECT_EQ(clock.sleeps(), std::vector<Clock::Duration>{std::chrono::seconds(600)});
}

TEST_F(ProcessSummarizeRunnerTest, CancellingStopsTheCommandAndItsChildren) {
    std::stop_source stop;
    std::jthread canceller([&] {
        testing::awaitFile(directory / "pid");
        stop.request_stop();
    });
    const std::string command = "sleep 30 & echo $! > " + marker("pid.tmp") + "; mv " + marker("pid.tmp") +
                                " " + marker("pid") + "; wait";
    EXPECT_TRUE(thrownBy<CancellationError>([&] { run(command, "p", std::nullopt, stop.get_token()); }));
    canceller.join();
    EXPECT_TRUE(testing::processEnds(std::stoi(fileText(directory / "pid"))));
    EXPECT_TRUE(testing::runnerFolders().empty());
}

} // namespace
} // namespace corvane
