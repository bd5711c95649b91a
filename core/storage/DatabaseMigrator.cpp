#include "core/storage/DatabaseMigrator.h"

#include "core/storage/DatabaseError.h"
#include "core/storage/DatabaseTransaction.h"

#include <sqlite3.h>

namespace corvane {

namespace {

constexpr std::string_view bookkeepingTable = "corvane_migrations";

void checkForeignKeys(DatabaseConnection& connection, const std::string& migration) {
    std::optional<std::string> table;
    connection.forEachRow("PRAGMA foreign_key_check", {}, [&](const DatabaseRow& row) {
        if (!table) {
            table = row.optionalText("table").value_or("?");
        }
    });
    if (table) {
        throw DatabaseError(DatabaseError::Kind::sqlite, SQLITE_CONSTRAINT_FOREIGNKEY,
                            "The database “" + connection.path() + "” could not be upgraded: migration “" +
                                migration + "” left rows of “" + *table +
                                "” referring to rows that do not exist.");
    }
}

void applyUnlessRecorded(DatabaseConnection& connection, const DatabaseMigration& migration) {
    DatabaseTransaction transaction(connection, DatabaseTransaction::Mode::immediate);
    // Read inside the transaction: another process may have migrated meanwhile.
    const bool recorded =
        connection
            .scalarInteger("SELECT COUNT(*) FROM corvane_migrations WHERE identifier = ?", {migration.name})
            .value_or(0) > 0;
    if (!recorded) {
        migration.body(connection);
        connection.execute("INSERT INTO corvane_migrations (identifier) VALUES (?)", {migration.name});
        checkForeignKeys(connection, migration.name);
    }
    transaction.commit();
}

// After a failed migration: the failure is what the caller must see, not a second one from here.
void switchForeignKeysBackOn(DatabaseConnection& connection) noexcept {
    try {
        connection.executeScript("PRAGMA foreign_keys = ON");
    } catch (...) {
        // The migration's error is the one to report.
    }
}

} // namespace

DatabaseMigrator::DatabaseMigrator(std::vector<DatabaseMigration> migrations)
    : migrations_(std::move(migrations)) {}

void DatabaseMigrator::registerMigration(std::string name, std::function<void(DatabaseConnection&)> body) {
    migrations_.push_back({std::move(name), std::move(body)});
}

void DatabaseMigrator::registerOpenStep(std::string name, std::function<void(DatabaseConnection&)> body) {
    openSteps_.push_back({std::move(name), std::move(body)});
}

std::vector<std::string> DatabaseMigrator::appliedMigrations(DatabaseConnection& connection) {
    const auto exists = connection.scalarInteger(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {bookkeepingTable});
    std::vector<std::string> names;
    if (exists.value_or(0) == 0) {
        return names;
    }
    connection.forEachRow("SELECT identifier FROM corvane_migrations ORDER BY rowid", {},
                          [&](const DatabaseRow& row) { names.push_back(row.text("identifier")); });
    return names;
}

void DatabaseMigrator::migrate(DatabaseConnection& connection) const {
    connection.executeScript(
        "CREATE TABLE IF NOT EXISTS corvane_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
    for (const DatabaseMigration& migration : migrations_) {
        connection.executeScript("PRAGMA foreign_keys = OFF");
        try {
            applyUnlessRecorded(connection, migration);
        } catch (...) {
            switchForeignKeysBackOn(connection);
            throw;
        }
        connection.executeScript("PRAGMA foreign_keys = ON");
    }
    if (openSteps_.empty()) {
        return;
    }
    DatabaseTransaction transaction(connection, DatabaseTransaction::Mode::immediate);
    for (const DatabaseMigration& step : openSteps_) {
        step.body(connection);
    }
    transaction.commit();
}

} // namespace corvane
