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

} // namespace corvane
