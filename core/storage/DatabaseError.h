#pragma once

#include "core/base/LoggableError.h"

#include <string>

namespace corvane {

// A failure of the database: SQLite's own error (with its extended result code), or a stored
// row that does not read as its record.
class DatabaseError : public CorvaneError {
public:
    enum class Kind { sqlite, decoding };

    DatabaseError(Kind kind, int sqliteCode, const std::string& description);

    static DatabaseError decoding(const std::string& description);

    Kind kind() const { return kind_; }
    // SQLite's extended result code; 0 for a decoding error.
    int sqliteCode() const { return sqliteCode_; }
    // True for SQLITE_BUSY and SQLITE_LOCKED: another connection held the lock too long.
    bool isBusy() const;
    // True for SQLITE_FULL: the disk holding the database has no room left.
    bool isDiskFull() const;

private:
    Kind kind_;
    int sqliteCode_;
};

} // namespace corvane
