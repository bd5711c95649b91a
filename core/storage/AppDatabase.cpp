#include "core/storage/AppDatabase.h"

namespace corvane {

AppDatabase::AppDatabase(const std::string& path, const DatabaseMigrator& migrator)
    : dbPool_(std::make_shared<DatabasePool>(path)) {
    dbPool_->withWriter([&](DatabaseConnection& connection) { migrator.migrate(connection); });
}

} // namespace corvane
