#pragma once

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::testing {

// The SQL statements SQLite starts while one of these is alive, each with the thread it ran on.
// Watches every connection opened after the first one of these or watchSqlStatements(), which
// test mains call first to watch every connection.
class SqlStatements {
public:
    struct Statement {
        std::string text;
        std::thread::id thread;
    };

    SqlStatements();
    ~SqlStatements();
    SqlStatements(const SqlStatements&) = delete;
    SqlStatements& operator=(const SqlStatements&) = delete;

    std::vector<Statement> seen() const;
    // The texts of those that name `part`.
    std::vector<std::string> naming(std::string_view part) const;
};

void watchSqlStatements();

} // namespace corvane::testing
