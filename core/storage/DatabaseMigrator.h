#pragma once

#include "core/storage/DatabaseConnection.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane {

struct DatabaseMigration {
    std::string name;
    std::function<void(DatabaseConnection&)> body;
};

// Named schema migrations, run once each in registration order and recorded in the database.
// Each runs in its own write transaction together with its record; foreign keys are off while
// it runs (SQLite ignores the switch inside a transaction, so it is flipped around it) and every
// reference is checked before commit, so a table rebuild never cascades.
class DatabaseMigrator {
public:
    DatabaseMigrator() = default;
    explicit DatabaseMigrator(std::vector<DatabaseMigration> migrations);

    void registerMigration(std::string name, std::function<void(DatabaseConnection&)> body);
    const std::vector<DatabaseMigration>& migrations() const { return migrations_; }

    // A step run after the migrations at every open, unrecorded: indexes that serve reads. An
    // index changes no stored value, so it may be created on any database at any time; each
    // step must be idempotent ("IF NOT EXISTS").
    void registerOpenStep(std::string name, std::function<void(DatabaseConnection&)> body);

    // Runs every unrecorded migration on a connection outside any transaction, then the open
    // steps in one write transaction. Throws the first failure; migrations committed before it
    // stay.
    void migrate(DatabaseConnection& connection) const;

    // Names recorded so far, in the order they were applied.
    static std::vector<std::string> appliedMigrations(DatabaseConnection& connection);

private:
    std::vector<DatabaseMigration> migrations_;
    std::vector<DatabaseMigration> openSteps_;
};

} // namespace corvane
