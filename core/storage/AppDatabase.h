#pragma once

#include "core/storage/DatabaseMigrator.h"
#include "core/storage/DatabasePool.h"

#include <memory>
#include <string>

namespace corvane {

// The open, migrated `metadata.sqlite`. Repositories are built over its pool.
class AppDatabase final {
public:
    // Opens the pool on the file and runs the migrator to completion; throws DatabaseError when
    // the file cannot be opened or a migration fails (the pool is released then).
    AppDatabase(const std::string& path, const DatabaseMigrator& migrator);

    const std::shared_ptr<DatabasePool>& dbPool() const { return dbPool_; }

private:
    std::shared_ptr<DatabasePool> dbPool_;
};

} // namespace corvane
