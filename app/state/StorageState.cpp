/*
 * Keeps the selection cache in step with the database it was built over.
 */
#include "app/state/StorageState.h"

namespace corvane {

void StorageState::setDatabase(std::shared_ptr<AppDatabase> database) {
    // The same pointer again keeps the filled cache; null drops it.
    if (database != database_) {
        selections_ = database ? std::make_shared<SelectionCache>(database->dbPool()) : nullptr;
    }
    database_ = std::move(database);
    Q_EMIT databaseChanged();
}

void StorageState::setStoragePaths(std::optional<StoragePaths> paths) {
    storagePaths_ = std::move(paths);
    Q_EMIT storagePathsChanged();
}

} // namespace corvane
