#include "app/state/SummarizationController.h"

#include "app/state/LaunchStatus.h"
#include "core/summarize/SummarizerScriptInstaller.h"
#include "core/tree/OutputFolderAccess.h"

namespace corvane {

SummarizationController::SummarizationController(LaunchStatus& state)
    : state_(state), usesSummarizerScript_(OutputFolderAccess::isSandboxed()) {}

void SummarizationController::refreshScriptState() {
    if (!usesSummarizerScript_) {
        state_.setSummarizerScriptState(SummarizerScriptState::installed);
    }
}

QCoro::Task<> SummarizationController::autoSummarize(std::set<std::string> mappingIds) {
    // Running presets arrives with the summarising controller; the sync already calls it here.
    static_cast<void>(mappingIds);
    co_return;
}

QCoro::Task<> SummarizationController::summarize(MappingRecord mapping) {
    // Running presets arrives with the summarising controller; the fix already calls it here.
    static_cast<void>(mapping);
    co_return;
}

} // namespace corvane
