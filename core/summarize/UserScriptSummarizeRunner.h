#pragma once

#include "core/platform/Clock.h"
#include "core/summarize/SummarizeRunner.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

// Runs a batch through the installed summarize.sh: names the preset, hands the prompt over
// on standard input and judges the run by the script's status file. The script holds the
// commands, so the request's command template is not used.
class UserScriptSummarizeRunner final : public SummarizeRunner {
public:
    // Asked before every run, from any thread: no text means ready, a text is why not.
    std::function<std::optional<std::string>()> prepare;
    // Extra time the script gets beyond its own time-out before the runner gives up on it.
    std::chrono::duration<double> gracePeriod{30.0};
    // How long, once the script has ended, its output pipes may stay open.
    std::chrono::duration<double> readerGracePeriod{5.0};
    // Times the watchdog.
    Clock* clock = &SystemClock::shared();

    static constexpr std::string_view installMessage =
        "Install the summariser script (Settings → Summarisation) to summarise mail.";
    // The time-out argument of a request without one: seven days.
    static constexpr std::int64_t unlimitedTimeoutSeconds = 604800;

    std::string run(const SummarizeRunRequest& request, std::stop_token stop) const override;

    // The request's time-out in whole seconds, rounded up.
    static std::int64_t wholeSecondTimeout(const SummarizeRunRequest& request);
};

} // namespace corvane
