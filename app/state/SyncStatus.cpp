/*
 * Reads the last sync and the pause from the settings at construction.
 */
#include "app/state/SyncStatus.h"

#include "app/state/AppSettings.h"

namespace corvane {

SyncStatus::SyncStatus(const AppSettings& settings)
    : lastSyncAt_(settings.lastSyncAt()), isSyncPaused_(settings.syncPaused()) {}

} // namespace corvane
