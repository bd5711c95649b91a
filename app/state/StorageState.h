#pragma once

#include "app/state/Observed.h"
#include "app/state/StoragePhase.h"
#include "app/state/UserActionState.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/SelectionCache.h"
#include "core/storage/StoragePaths.h"

#include <QObject>

#include <memory>
#include <optional>

namespace corvane {

// Where start-up stands with the storage, and the storage once open: the database, the storage
// root's paths, and what the Smart Folders select from that database. The database and the paths
// are set together by start-up and never cleared; every assignment of either notifies.
class StorageState final : public QObject, public StateStorage {
    Q_OBJECT

public:
    CORVANE_OBSERVED(StoragePhase, storagePhase, StoragePhase)

public:
    const std::shared_ptr<AppDatabase>& database() const override { return database_; }
    void setDatabase(std::shared_ptr<AppDatabase> database);
    const std::optional<StoragePaths>& storagePaths() const override { return storagePaths_; }
    void setStoragePaths(std::optional<StoragePaths> paths);
    // What the Smart Folders select from the open database, shared by the snapshot reads and the
    // tree writes, so what one read the others need not read again. None without a database.
    const std::shared_ptr<SelectionCache>& selections() const { return selections_; }

Q_SIGNALS:
    void storagePhaseChanged();
    void databaseChanged();
    void storagePathsChanged();

private:
    std::shared_ptr<AppDatabase> database_;
    std::optional<StoragePaths> storagePaths_;
    std::shared_ptr<SelectionCache> selections_;
};

} // namespace corvane
