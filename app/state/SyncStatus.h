#pragma once

#include "app/state/Observed.h"

#include <QObject>

#include <chrono>
#include <optional>

namespace corvane {

class AppSettings;

// Where syncing stands, as the sync controller publishes it: the last sync, the user's pause,
// the network, and the Smart Folders being synced, being written or failing. The pause and the
// last sync start from the user defaults the controller keeps them in.
class SyncStatus final : public QObject {
    Q_OBJECT

public:
    using TimePoint = std::chrono::system_clock::time_point;

    explicit SyncStatus(const AppSettings& settings);

    CORVANE_OBSERVED(std::optional<TimePoint>, lastSyncAt, LastSyncAt)
    CORVANE_OBSERVED(bool, isSyncPaused, IsSyncPaused)
    CORVANE_OBSERVED(bool, isOffline, IsOffline)
    // Each account's last successful sync in this process.
    CORVANE_OBSERVED_EDITED(ById<TimePoint>, lastSyncByAccount, LastSyncByAccount)
    CORVANE_OBSERVED_EDITED(IdSet, syncingMappingIds, SyncingMappingIds)
    CORVANE_OBSERVED_EDITED(IdSet, writingFilesMappingIds, WritingFilesMappingIds)
    // Smart Folders whose sync has kept failing long enough to be reported.
    CORVANE_OBSERVED_EDITED(IdSet, persistentSyncFailureMappingIds, PersistentSyncFailureMappingIds)

Q_SIGNALS:
    void lastSyncAtChanged();
    void isSyncPausedChanged();
    void isOfflineChanged();
    void lastSyncByAccountChanged();
    void syncingMappingIdsChanged();
    void writingFilesMappingIdsChanged();
    void persistentSyncFailureMappingIdsChanged();
};

} // namespace corvane
