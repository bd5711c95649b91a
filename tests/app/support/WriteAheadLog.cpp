#include "tests/app/support/WriteAheadLog.h"

#include "core/storage/DatabaseConnection.h"
#include "tests/app/support/StateTestFixture.h"

#include <filesystem>

namespace corvane::testing {

bool emptyWriteAheadLog(const std::shared_ptr<DatabasePool>& pool, const StoragePaths& paths) {
    std::filesystem::path log = paths.databaseURL();
    log += "-wal";
    return waitUntil([&] {
        const bool emptied = pool->withWriter([](DatabaseConnection& db) {
            bool complete = false;
            db.forEachRow("PRAGMA wal_checkpoint(TRUNCATE)", {},
                          [&](const DatabaseRow& row) { complete = row.integer("busy") == 0; });
            return complete;
        });
        return emptied && std::filesystem::file_size(log) == 0;
    });
}

} // namespace corvane::testing
