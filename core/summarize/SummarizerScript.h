#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// summarize.sh: the POSIX shell script that maps a preset id to that preset's runner command,
// runs it under a time-out and a cancel file, stops its whole process tree when it must and
// reports how the run ended in a one-line status file.
namespace corvane::SummarizerScript {

inline constexpr std::string_view fileName = "summarize.sh";
inline constexpr std::int32_t stoppedExitStatus = 124;
inline constexpr std::int32_t unknownPresetExitStatus = 64;
inline constexpr std::int32_t setupFailedExitStatus = 70;
inline constexpr int pathLookupTimeoutSeconds = 10;

struct Preset {
    std::string id;
    // Shown in comments and messages only.
    std::string name;
    std::string commandTemplate;

    bool operator==(const Preset&) const = default;
};

// How a run of the script ended, as its status file says.
struct Outcome {
    struct Exited {
        std::int32_t status = 0;
        bool operator==(const Exited&) const = default;
    };
    struct SetupFailed {
        std::string reason;
        bool operator==(const SetupFailed&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };

    std::variant<Exited, SetupFailed, TimedOut, Cancelled, Unavailable> value;

    static Outcome exited(std::int32_t status) { return {Exited{status}}; }
    static Outcome setupFailed(std::string reason) { return {SetupFailed{std::move(reason)}}; }
    static Outcome timedOut() { return {TimedOut{}}; }
    static Outcome cancelled() { return {Cancelled{}}; }
    static Outcome unavailable() { return {Unavailable{}}; }

    bool operator==(const Outcome&) const = default;
};

// The whole script for the presets in order. `isValidShell` is asked once per preset with a
// command; the text depends only on the presets and its answers.
std::string render(const std::vector<Preset>& presets,
                   const std::function<bool(const std::string&)>& isValidShell);

// The template as the script runs it: the placeholders read the exported prompt file.
std::string scriptCommand(std::string_view commandTemplate);

// Whether /bin/sh -n accepts the text. Blocks until the shell has ended; false when it
// cannot be started.
bool checkSyntax(const std::string& text);

// The outcome named by the first non-empty line of a status file, if any.
std::optional<Outcome> parseOutcome(std::string_view text);

} // namespace corvane::SummarizerScript
