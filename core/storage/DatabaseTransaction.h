#pragma once

#include "core/storage/DatabaseConnection.h"

namespace corvane {

// One transaction on a connection, begun on construction. `commit()` ends it; leaving the scope
// without committing rolls it back, and a failing rollback is dropped so that the error which
// ended the scope is the one the caller sees.
class DatabaseTransaction {
public:
    // DEFERRED takes locks as statements need them; IMMEDIATE takes the write lock at once, so
    // another process's writer waits the busy timeout instead of failing mid-transaction.
    enum class Mode { deferred, immediate };

    DatabaseTransaction(DatabaseConnection& connection, Mode mode);
    ~DatabaseTransaction();
    DatabaseTransaction(const DatabaseTransaction&) = delete;
    DatabaseTransaction& operator=(const DatabaseTransaction&) = delete;

    // Commits, unless the body already ended the transaction itself. When COMMIT fails the
    // transaction is still rolled back on leaving the scope.
    void commit();

private:
    DatabaseConnection& connection_;
    bool committed_ = false;
};

} // namespace corvane
