#pragma once

#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/RecordPersistence.h"
#include "core/storage/Records.h"
#include "core/storage/StoragePaths.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryDirectory.h"

#include <memory>

namespace corvane::testing {

// A real, migrated `metadata.sqlite` in a fresh storage root.
class TreeTestDatabase {
public:
    TreeTestDatabase()
        : paths_{temp_ / "storage"},
          database_((std::filesystem::create_directories(paths_.root), paths_.databaseURL().string()),
                    DatabaseFactory::makeMigrator(clock_)) {}

    const std::shared_ptr<DatabasePool>& pool() const { return database_.dbPool(); }
    const StoragePaths& paths() const { return paths_; }
    const TemporaryDirectory& temp() const { return temp_; }

    template <class Record>
    void insert(const Record& record) {
        pool()->write([&](DatabaseConnection& db) { insertRecord(db, record); });
    }

private:
    TemporaryDirectory temp_;
    ManualClock clock_;
    StoragePaths paths_;
    AppDatabase database_;
};

} // namespace corvane::testing
