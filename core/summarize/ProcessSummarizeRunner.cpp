/*
 * Runs a command template through /bin/sh, with the prompt available as a file and on standard
 * input, and returns what the command printed. run checks the template, prepares the folder,
 * starts the child and turns its end into text or an exception. A stop request and the timeout
 * share one waker, so run tells them apart afterwards, and cancellation wins.
 */
#include "core/summarize/ProcessSummarizeRunner.h"

#include "core/base/CancellationError.h"
#include "core/platform/Utf8.h"
#include "core/summarize/ChildProcess.h"
#include "core/summarize/RunFolder.h"
#include "core/summarize/ShellQuoting.h"

#include <optional>

namespace corvane {

std::string ProcessSummarizeRunner::command(const std::string& commandTemplate,
                                            const std::filesystem::path& promptFile, bool exportsPrompt) {
    const bool usesPrompt = commandTemplate.find("{prompt}") != std::string::npos;
    // A template without placeholders is returned as it is when the prompt is too long to export.
    if (!usesPrompt && !exportsPrompt && commandTemplate.find("{promptFile}") == std::string::npos) {
        return commandTemplate;
    }
    std::string command = "corvane_prompt_file=" + shellQuoted(promptFile.string()) + "\n";
    // A long prompt used through {prompt} is still read into a shell variable; it is just not
    // exported.
    if (usesPrompt || exportsPrompt) {
        command += shellReadingFile("corvane_prompt", "\"${corvane_prompt_file}\"");
    }
    if (exportsPrompt) {
        command += std::string(promptVariable) + "=\"${corvane_prompt}\"\nexport " +
                   std::string(promptVariable) + "\n";
    }
    return command + replacingShellPlaceholders(commandTemplate, {{"{promptFile}", "corvane_prompt_file"},
                                                                  {"{prompt}", "corvane_prompt"}});
}

std::string ProcessSummarizeRunner::run(const SummarizeRunRequest& request, std::stop_token stop) const {
    const std::vector<ShellPlaceholder> placeholders{{"{promptFile}", ""}, {"{prompt}", ""}};
    if (const auto problem = shellPlaceholderProblem(request.commandTemplate, placeholders)) {
        throw SummarizeEngineError::runnerUnavailable(*problem);
    }
    RunFolder folder(request.prompt);

    ChildProcess::Launch launch;
    launch.executable = "/bin/sh";
    // A longer prompt in the environment would stop every command from starting.
    launch.arguments = {"-c", command(request.commandTemplate, folder.promptFile(),
                                      request.prompt.size() <= maximumPromptBytes)};
    launch.workingDirectory = folder.path();
    launch.standardInputFile = folder.promptFile();

    // Declared before the callback and the timer, which both refer to it, so it is destroyed after
    // them. If a stop was already requested, the callback fires at once and the waker is ready
    // before the child starts.
    ProcessWaker waker;
    std::stop_callback onStop(stop, [&waker] { waker.wake(); });
    std::optional<ProcessTimer> timer;
    if (request.timeout) {
        timer.emplace(clock_, std::chrono::duration_cast<Clock::Duration>(*request.timeout), waker);
    }

    ChildProcess child(launch);
    if (child.pump(&waker, std::nullopt) == ChildProcess::Progress::woken) {
        child.stop(terminationGrace_);
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        throw SummarizeEngineError::runnerTimedOut(*request.timeout);
    }
    // The child can finish before pump notices the waker, so a stop is checked here as well.
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    // Success counts even if the timer fired just as the child ended; only a failed command is
    // then reported as timed out.
    if (child.status() == 0) {
        return utf8::sanitized(child.output());
    }
    if (timer && timer->fired()) {
        throw SummarizeEngineError::runnerTimedOut(*request.timeout);
    }
    throw SummarizeEngineError::runnerFailed(child.status(), request.commandTemplate);
}

} // namespace corvane
