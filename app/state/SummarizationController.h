#pragma once

#include "core/model/Records.h"

#include <QCoroTask>

#include <set>
#include <string>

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

    // Summarises the Smart Folders a sync wrote files for (an empty set does nothing).
    QCoro::Task<> autoSummarize(std::set<std::string> mappingIds);
    // Summarises one Smart Folder now (the "Try Again" fix).
    QCoro::Task<> summarize(MappingRecord mapping);

private:
    LaunchStatus& state_;
    bool usesSummarizerScript_;
};

} // namespace corvane
