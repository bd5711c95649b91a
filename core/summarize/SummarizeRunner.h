#pragma once

#include "core/base/LoggableError.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvane {

// The environment variable that holds the prompt's text for the command, and the longest
// prompt that fits in it: Linux takes no single argument or environment string of 128 KiB or
// more (MAX_ARG_STRLEN), so a longer prompt could reach no command at all.
inline constexpr std::string_view promptVariable = "CORVANE_PROMPT";
inline constexpr std::size_t longestArgumentBytes = 131072 - 1;
inline constexpr std::size_t maximumPromptBytes = longestArgumentBytes - promptVariable.size() - 1;

// The longest prompt a run of `commandTemplate` can be given: within `maximumPromptBytes`, and
// short enough that every word holding "{prompt}" ("Summarise: {prompt}"), once expanded, is
// still an argument a command can be started with.
std::size_t maximumPromptBytesFor(std::string_view commandTemplate);

// One batch prompt for the summariser command of a preset.
struct SummarizeRunRequest {
    std::string presetId;
    // A shell command line that may hold "{promptFile}" and "{prompt}".
    std::string commandTemplate;
    std::string prompt;
    // Absent: no limit. Present: finite and not negative.
    std::optional<std::chrono::duration<double>> timeout;

    bool operator==(const SummarizeRunRequest&) const = default;
};

// A runner's failure to produce an answer.
class SummarizeEngineError : public CorvaneError, public LoggableError {
public:
    enum class Kind { runnerFailed, runnerTimedOut, runnerUnavailable };

    // The shell's 126 and 127 (a command cannot be run, or is not found) name the command when
    // they can only be about it: the first word of a template that is one simple command.
    static SummarizeEngineError runnerFailed(std::int32_t status, std::string_view commandTemplate = {});
    static SummarizeEngineError runnerTimedOut(std::chrono::duration<double> seconds);
    // `message` is shown to the user as it is.
    static SummarizeEngineError runnerUnavailable(const std::string& message);

    Kind kind() const { return kind_; }
    std::int32_t status() const { return status_; }
    std::chrono::duration<double> seconds() const { return seconds_; }

    bool operator==(const SummarizeEngineError& other) const {
        return kind_ == other.kind_ && status_ == other.status_ && seconds_ == other.seconds_ &&
               std::string_view(what()) == other.what();
    }

private:
    SummarizeEngineError(Kind kind, std::int32_t status, std::chrono::duration<double> seconds,
                         const std::string& description)
        : CorvaneError(description), kind_(kind), status_(status), seconds_(seconds) {}

    Kind kind_;
    std::int32_t status_;
    std::chrono::duration<double> seconds_;
};

// Runs the summariser command for one batch and returns its standard output. Throws
// SummarizeEngineError when the command fails or times out, CancellationError (or a
// SummarizeEngineError) once `stop` is requested, and file or process errors as they come.
class SummarizeRunner {
public:
    virtual ~SummarizeRunner() = default;
    virtual std::string run(const SummarizeRunRequest& request, std::stop_token stop) const = 0;
};

} // namespace corvane
