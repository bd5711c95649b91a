#pragma once

#include "core/platform/Clock.h"
#include "core/summarize/SummarizeRunner.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace corvane {

// Runs the summariser command through /bin/sh in a private temporary folder that holds the
// prompt as "prompt.md", which is also the command's standard input.
class ProcessSummarizeRunner final : public SummarizeRunner {
public:
    // `clock` times the request's time-out; `terminationGrace` is how long a stopped command
    // gets between SIGTERM and SIGKILL.
    explicit ProcessSummarizeRunner(
        Clock& clock = SystemClock::shared(),
        std::chrono::steady_clock::duration terminationGrace = std::chrono::seconds(2))
        : clock_(clock), terminationGrace_(terminationGrace) {}

    std::string run(const SummarizeRunRequest& request, std::stop_token stop) const override;

    // The command line for the template: "{promptFile}" and "{prompt}" become shell variables
    // holding the path and the file's text, set before the command, so mail text never becomes
    // shell code. With `exportsPrompt` the text is also exported as CORVANE_PROMPT, which a
    // nested shell can read without parsing it (`sh -c 'tool "$CORVANE_PROMPT"'`).
    static std::string command(const std::string& commandTemplate, const std::filesystem::path& promptFile,
                               bool exportsPrompt = false);

private:
    Clock& clock_;
    std::chrono::steady_clock::duration terminationGrace_;
};

} // namespace corvane
