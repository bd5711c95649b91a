/*
 * Storage comes up in a fixed order: the root is resolved, its folders are made, the log is
 * pointed at it, the lock is tried, and then the database is opened. The check for a newer
 * database comes last, since it reads the migration names from the opened database.
 */
#include "app/state/StorageOpening.h"

#include "core/notify/AppLog.h"
#include "core/storage/AppPresenceLock.h"
#include "core/storage/DatabaseFactory.h"

#include <algorithm>

namespace corvane {

NewerDatabaseError::NewerDatabaseError(const std::filesystem::path& path)
    : CorvaneError("The database at " + path.string() +
                   " was written by a newer version of Corvane. Update Corvane to open it; the file was left "
                   "as it is.") {}

StoragePaths prepareStorage(const Environment& environment) {
    const StorageLocation location = StorageLocation::resolve(environment);
    AppLog::write(LogMessage::of("storage: using ", location.root));
    StoragePaths paths{location.root};
    paths.ensureExists();
    AppLog::setStorageRoot(paths.root);
    if (!AppPresenceLock::holdForProcessLifetime(paths)) {
        AppLog::write("storage: could not take the app lock (another Corvane running?)");
    }
    return paths;
}

OpenedStorage openStorage(const Environment& environment) {
    StoragePaths paths = prepareStorage(environment);
    const DatabaseMigrator migrator = DatabaseFactory::makeMigrator();
    auto database = std::make_shared<AppDatabase>(paths.databaseURL().string(), migrator);
    const auto applied = database->dbPool()->withWriter(
        [](DatabaseConnection& connection) { return DatabaseMigrator::appliedMigrations(connection); });
    const auto& known = migrator.migrations();
    // Compares names, not counts: applied {a, b, c} against known {a, b} fails on c. An empty
    // applied list passes, and so does a known name that was not applied.
    const bool allKnown = std::all_of(applied.begin(), applied.end(), [&](const std::string& name) {
        return std::any_of(known.begin(), known.end(),
                           [&](const auto& migration) { return migration.name == name; });
    });
    if (!allKnown) {
        throw NewerDatabaseError(paths.databaseURL());
    }
    return {std::move(paths), std::move(database)};
}

} // namespace corvane
