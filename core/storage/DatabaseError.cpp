#include "core/storage/DatabaseError.h"

#include <sqlite3.h>

namespace corvane {

DatabaseError::DatabaseError(Kind kind, int sqliteCode, const std::string& description)
    : CorvaneError(description), kind_(kind), sqliteCode_(sqliteCode) {}

DatabaseError DatabaseError::decoding(const std::string& description) {
    return DatabaseError(Kind::decoding, 0, description);
}

bool DatabaseError::isBusy() const {
    const int primary = sqliteCode_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool DatabaseError::isDiskFull() const {
    return kind_ == Kind::sqlite && (sqliteCode_ & 0xff) == SQLITE_FULL;
}

} // namespace corvane
