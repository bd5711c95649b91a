#pragma once

#include "core/base/LoggableError.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/StoragePaths.h"

#include <filesystem>
#include <memory>

namespace corvane {

// metadata.sqlite records migrations this build does not know: a newer Corvane wrote it.
class NewerDatabaseError : public CorvaneError, public LoggableError {
public:
    explicit NewerDatabaseError(const std::filesystem::path& path);
};

struct OpenedStorage {
    StoragePaths paths;
    std::shared_ptr<AppDatabase> database;
};

// Resolves the storage root from the environment, creates its folders and takes the presence
// lock (a lock held elsewhere is logged, not fatal). Throws StorageError naming the folder.
StoragePaths prepareStorage(const Environment& environment);

// prepareStorage(), then metadata.sqlite opened and migrated. Throws the open, migration or
// NewerDatabaseError; nothing on disk is removed on any failure.
OpenedStorage openStorage(const Environment& environment);

} // namespace corvane
