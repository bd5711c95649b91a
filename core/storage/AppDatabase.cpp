#include "core/storage/AppDatabase.h"

namespace corvane {

namespace {

// Indexes that only serve reads: they change no stored value, so they are made at every open
// rather than by a migration, on whatever schema the migrator left.
void createReadIndexes(DatabaseConnection& db) {
    // A history pass looks up the labels of each conversation it touches by thread id.
    if (db.scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'messages'")
            .value_or(0) > 0) {
        db.executeScript(
            "CREATE INDEX IF NOT EXISTS messages_account_thread ON messages (account_id, thread_id)");
    }
}

} // namespace

AppDatabase::AppDatabase(const std::string& path, const DatabaseMigrator& migrator)
    : dbPool_(std::make_shared<DatabasePool>(path)) {
    dbPool_->withWriter([&](DatabaseConnection& connection) {
        migrator.migrate(connection);
        createReadIndexes(connection);
    });
}

} // namespace corvane
