#include "core/summarize/SummarizerScript.h"

#include "core/summarize/ChildProcess.h"
#include "tests/summarize/SummarizeTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::fileText;
using Outcome = SummarizerScript::Outcome;

// What a command that uses "{prompt}" starts with: the prompt file's text, final line breaks kept.
const std::string promptRead = "corvane_prompt=$(cat \"${CORVANE_PROMPT_FILE}\"; printf .)\n"
                               "corvane_prompt=\"${corvane_prompt%.}\"\n";

const std::string dispatchStart = "\n\nrunner=\ncase \"$preset\" in\n";

// The part of the script that depends on the presets: definitions and case lines.
std::string presetSection(const std::string& script) {
    const std::size_t start = script.find("corvane_stop_tree \"$1\" \"$2\"\n}\n\n") + 31;
    const std::size_t end = script.find("esac\n");
    return script.substr(start, end - start);
}

TEST(SummarizerScriptTest, RendersEachPresetByPosition) {
    const std::vector<SummarizerScript::Preset> presets{
        {"daily", "Daily", "  tool --file {promptFile}\n  --model x  \n"},
        {"o'k", "Two\r\nLines\u2028here", "cat {prompt}"},
        {"empty*", "Nothing", " \n\t "},
        {"bad", "Broken \"one\"", "echo 'unterminated"},
    };
    std::vector<std::string> asked;
    const std::string script = SummarizerScript::render(presets, [&](const std::string& candidate) {
        asked.push_back(candidate);
        return SummarizerScript::checkSyntax(candidate);
    });

    EXPECT_EQ(asked, (std::vector<std::string>{
                         "corvane_preset_1() {\ntool --file \"${CORVANE_PROMPT_FILE}\"\n  --model x\n}\n",
                         "corvane_preset_2() {\n" + promptRead + "cat \"${corvane_prompt}\"\n}\n",
                         "corvane_preset_4() {\necho 'unterminated\n}\n",
                     }));
    EXPECT_EQ(
        presetSection(script),
        "# Preset “Daily”\n"
        "corvane_preset_1() {\n"
        "tool --file \"${CORVANE_PROMPT_FILE}\"\n"
        "  --model x\n"
        "}\n"
        "\n"
        "# Preset “Two  Lines here”\n"
        "corvane_preset_2() {\n" +
            promptRead +
            "cat \"${corvane_prompt}\"\n"
            "}\n"
            "\n"
            "# Preset “Nothing”: no runner command.\n"
            "\n"
            "# Preset “Broken \"one\"”: the runner command is not valid shell.\n"
            "\n"
            "runner=\n"
            "case \"$preset\" in\n"
            "  'daily') runner=corvane_preset_1 ;;\n"
            "  'o'\\''k') runner=corvane_preset_2 ;;\n"
            "  'empty*') corvane_unavailable 'Corvane: preset “Nothing” has no runner command.' ;;\n"
            "  'bad') corvane_unavailable 'Corvane: the runner command of preset “Broken \"one\"” is not "
            "valid "
            "shell; fix it in Corvane Settings.' ;;\n"
            "  *) corvane_unavailable \"Corvane: no summariser command for preset $preset; reinstall the "
            "summariser script from Corvane Settings.\" ;;\n");
    EXPECT_TRUE(SummarizerScript::checkSyntax(script));
    EXPECT_EQ(SummarizerScript::render(presets, SummarizerScript::checkSyntax), script);

    std::vector<SummarizerScript::Preset> reordered{presets[1], presets[0]};
    EXPECT_NE(SummarizerScript::render(reordered, SummarizerScript::checkSyntax)
                  .find("'o'\\''k') runner=corvane_preset_1"),
              std::string::npos);
}

TEST(SummarizerScriptTest, WholeTextForOnePreset) {
    const std::string script =
        SummarizerScript::render({{"p", "P", "cat"}}, [](const std::string&) { return true; });
    EXPECT_EQ(script, fileText(testing::fixture("one-preset.sh")));
    const std::string none = SummarizerScript::render({}, [](const std::string&) { return true; });
    EXPECT_NE(none.find("}\n\n\n\nrunner=\ncase \"$preset\" in\n  *) corvane_unavailable"),
              std::string::npos);
    EXPECT_TRUE(SummarizerScript::checkSyntax(none));
}

TEST(SummarizerScriptTest, ScriptCommandRewritesBothPlaceholders) {
    EXPECT_EQ(SummarizerScript::scriptCommand(" a {promptFile} b {prompt} "),
              promptRead + " a \"${CORVANE_PROMPT_FILE}\" b \"${corvane_prompt}\" ");
    EXPECT_EQ(SummarizerScript::scriptCommand("a '{promptFile}'"), "a ''\"${CORVANE_PROMPT_FILE}\"''");
    EXPECT_EQ(SummarizerScript::scriptCommand("plain"), "plain");
}

TEST(SummarizerScriptTest, ChecksSyntaxWithoutRunning) {
    testing::TemporaryDirectory directory;
    const auto marker = directory / "ran";
    EXPECT_TRUE(SummarizerScript::checkSyntax("touch " + marker.string()));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(SummarizerScript::checkSyntax("if then fi"));
    EXPECT_FALSE(SummarizerScript::checkSyntax("echo \"open"));
    EXPECT_TRUE(SummarizerScript::checkSyntax(std::string(1'000'000, ':') + "\n"));
}

TEST(SummarizerScriptTest, ParsesStatusLines) {
    const std::vector<std::pair<std::string, std::optional<Outcome>>> cases{
        {"exit 0\n", Outcome::exited(0)},
        {"  exit 3", Outcome::exited(3)},
        {"exit +3", Outcome::exited(3)},
        {"exit -1", Outcome::exited(-1)},
        {"exit -2147483648", Outcome::exited(-2147483648)},
        {"exit", std::nullopt},
        {"exit ", std::nullopt},
        {"exit abc", std::nullopt},
        {"exit 1 2", std::nullopt},
        {"exit  3", std::nullopt},
        {"exit 2147483648", std::nullopt},
        {"exit\t3", std::nullopt},
        {"Exit 0", std::nullopt},
        {"timeout now", Outcome::timedOut()},
        {"cancelled", Outcome::cancelled()},
        {"unavailable", Outcome::unavailable()},
        {"error", Outcome::setupFailed("unknown error")},
        {"error could not save the prompt", Outcome::setupFailed("could not save the prompt")},
        {"\r\n\n\u2028timeout\r\nexit 1", Outcome::timedOut()},
        {"", std::nullopt},
        {"\n\r\n", std::nullopt},
        {"launched", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(SummarizerScript::parseOutcome(text), expected) << text;
    }
}

// Runs of the installed script itself, with a login shell that answers at once.
class SummarizerScriptRunTest : public ::testing::Test {
protected:
    struct Run {
        std::string output;
        std::string error;
        std::int32_t status;
        std::string statusLine;
    };

    void install(const std::vector<SummarizerScript::Preset>& presets) {
        testing::writeText(script, SummarizerScript::render(presets, SummarizerScript::checkSyntax));
        std::filesystem::permissions(script, std::filesystem::perms(0755));
    }

    Run run(const std::string& preset, const std::string& timeout = "600",
            const std::string& prompt = "the prompt", const std::string& shell = "/bin/sh") {
        ChildProcess::Launch launch;
        launch.executable = "/usr/bin/env";
        launch.arguments = {"SHELL=" + shell, "TMPDIR=" + directory.path().string(),
                            script.string(),  preset,
                            timeout,          cancel.string(),
                            status.string()};
        launch.standardInputBytes = prompt;
        ChildProcess child(launch);
        child.pump(nullptr, std::nullopt);
        return {child.output(), child.errorOutput(), child.status(),
                std::filesystem::exists(status) ? fileText(status) : "(none)"};
    }

    testing::TemporaryDirectory directory;
    std::filesystem::path script = directory / "summarize.sh";
    std::filesystem::path cancel = directory / "cancel";
    std::filesystem::path status = directory / "status";
};

TEST_F(SummarizerScriptRunTest, RunsThePresetCommandAndReportsItsExit) {
    install({{"echo", "Echo", "printf '[%s]' \"$(cat)\"; printf '<%s>' {prompt}; exit 3"},
             {"file", "File", "wc -c < {promptFile}; pwd"},
             {"none", "None", ""},
             {"bad", "Bad", "echo 'open"}});

    const Run echo = run("echo", "600", "it's $(here)");
    EXPECT_EQ(echo.output, "[it's $(here)]<it's $(here)>");
    EXPECT_EQ(echo.status, 3);
    EXPECT_EQ(echo.statusLine, "exit 3\n");

    const Run file = run("file", "600", "12345");
    EXPECT_EQ(testing::lines(file.output).at(0), "5");
    // It ran in its own work folder, which is gone afterwards.
    const std::filesystem::path work = testing::lines(file.output).at(1);
    EXPECT_EQ(work.parent_path(), directory.path());
    EXPECT_FALSE(std::filesystem::exists(work));
    EXPECT_EQ(file.status, 0);

    const std::vector<std::pair<std::string, std::string>> unavailable{
        {"missing", "Corvane: no summariser command for preset missing; reinstall the summariser script from "
                    "Corvane Settings.\n"},
        {"none", "Corvane: preset “None” has no runner command.\n"},
        {"bad",
         "Corvane: the runner command of preset “Bad” is not valid shell; fix it in Corvane Settings.\n"},
    };
    for (const auto& [preset, message] : unavailable) {
        const Run result = run(preset);
        EXPECT_EQ(result.status, 64) << preset;
        EXPECT_EQ(result.error, message);
        EXPECT_EQ(result.statusLine, "unavailable\n");
    }
}

TEST_F(SummarizerScriptRunTest, PromptIsOneArgumentWhateverItsQuoting) {
    const auto marker = directory / "pwned";
    const auto prompt = testing::hostilePrompt(marker);
    const auto forms = testing::placeholderQuotings(prompt);
    std::vector<SummarizerScript::Preset> presets;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        presets.push_back({"p" + std::to_string(i), "P", forms[i].commandTemplate});
    }
    install(presets);
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const Run result = run("p" + std::to_string(i), "600", prompt);
        EXPECT_EQ(result.output, forms[i].expected) << forms[i].commandTemplate << "\n" << result.error;
        EXPECT_EQ(result.status, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(SummarizerScriptRunTest, RefusesAPlaceholderThatCannotStayOneWord) {
    install({{"expansion", "Expansion",
              "touch " + shellQuoted((directory / "ran").string()) + "; printf %s \"${unset:-{prompt}}\""}});
    const Run result = run("expansion", "600", "a * b");
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.statusLine, "unavailable\n");
    EXPECT_TRUE(
        result.error.starts_with("Corvane: preset “Expansion”: The runner command uses {prompt} inside "))
        << result.error;
    EXPECT_FALSE(std::filesystem::exists(directory / "ran"));
}

TEST_F(SummarizerScriptRunTest, UsesTheLoginShellsPath) {
    install({{"path", "Path", "printf %s \"$PATH\""}});
    const Run result = run("path", "600", "p", testing::fixture("login-shell.sh"));
    EXPECT_TRUE(result.output.starts_with("/fake/bin:")) << result.output;
    EXPECT_EQ(result.status, 0);
}

TEST_F(SummarizerScriptRunTest, TimeOutStopsTheRunnersWholeTree) {
    install({{"slow", "Slow", "sleep 30 & echo $! > " + (directory / "pid").string() + "; wait"}});
    const Run result = run("slow", "0");
    EXPECT_EQ(result.status, 124);
    EXPECT_EQ(result.statusLine, "timeout\n");
    EXPECT_TRUE(testing::processEnds(std::stoi(fileText(directory / "pid"))));
}

TEST_F(SummarizerScriptRunTest, CancelFileStopsTheRun) {
    const auto started = directory / "started";
    install({{"slow", "Slow", "touch " + started.string() + "; sleep 30"}});

    // Before the runner starts: it never does.
    testing::writeText(cancel, "");
    Run early = run("slow");
    EXPECT_EQ(early.status, 124);
    EXPECT_EQ(early.statusLine, "cancelled\n");
    EXPECT_FALSE(std::filesystem::exists(started));

    std::filesystem::remove(cancel);
    std::jthread canceller([&] {
        testing::awaitFile(started);
        testing::writeText(cancel, "");
    });
    const Run late = run("slow");
    EXPECT_EQ(late.status, 124);
    EXPECT_EQ(late.statusLine, "cancelled\n");
}

} // namespace
} // namespace corvane
