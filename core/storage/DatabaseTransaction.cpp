#include "core/storage/DatabaseTransaction.h"

namespace corvane {

DatabaseTransaction::DatabaseTransaction(DatabaseConnection& connection, Mode mode)
    : connection_(connection) {
    connection_.executeScript(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

DatabaseTransaction::~DatabaseTransaction() {
    if (committed_ || !connection_.inTransaction()) {
        return;
    }
    try {
        connection_.executeScript("ROLLBACK");
    } catch (...) {
        // The error that ended the scope is the one to report; a connection still inside the
        // transaction rolls it back when it closes.
    }
}

void DatabaseTransaction::commit() {
    if (connection_.inTransaction()) {
        connection_.executeScript("COMMIT");
    }
    committed_ = true;
}

} // namespace corvane
