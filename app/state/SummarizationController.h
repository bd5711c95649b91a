#pragma once

namespace corvane {

class LaunchStatus;

// The summarisation controller, made by LaunchStatus on first use. This part holds the
// summariser script's state; running presets comes with the summarising controller itself.
class SummarizationController {
public:
    explicit SummarizationController(LaunchStatus& state);

    // Outside the sandbox no script is needed: the state is "installed".
    void refreshScriptState();

    bool usesSummarizerScript() const { return usesSummarizerScript_; }

private:
    LaunchStatus& state_;
    bool usesSummarizerScript_;
};

} // namespace corvane
