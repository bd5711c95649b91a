#include "app/state/AppSettings.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "core/notify/AppLog.h"

namespace corvane {

void SyncController::setPaused(bool paused) {
    LaunchStatus& state = state_;
    if (state.isSyncPaused() == paused) {
        return;
    }
    state.setIsSyncPaused(paused);
    state.settings().setSyncPaused(paused);
    AppLog::write(LogMessage::of("sync: auto-sync ", paused ? "paused" : "resumed"));
    // The sync loop reads the flag on its next pass; waking it belongs to the loop.
}

} // namespace corvane
