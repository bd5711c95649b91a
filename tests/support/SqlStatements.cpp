#include "tests/support/SqlStatements.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace corvane::testing {

namespace {

std::atomic<int> watchers{0};
std::mutex seenMutex;
std::vector<SqlStatements::Statement> seenStatements;

int onStatement(unsigned, void*, void*, void* text) {
    if (watchers.load() == 0) {
        return 0;
    }
    std::lock_guard lock(seenMutex);
    seenStatements.push_back({text ? static_cast<const char*>(text) : "", std::this_thread::get_id()});
    return 0;
}

int traceConnection(sqlite3* db, const char**, const void*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &onStatement, nullptr);
    return SQLITE_OK;
}

} // namespace

SqlStatements::SqlStatements() {
    watchSqlStatements();
    std::lock_guard lock(seenMutex);
    seenStatements.clear();
    ++watchers;
}

SqlStatements::~SqlStatements() {
    --watchers;
}

std::vector<SqlStatements::Statement> SqlStatements::seen() const {
    std::lock_guard lock(seenMutex);
    return seenStatements;
}

std::vector<std::string> SqlStatements::naming(std::string_view part) const {
    std::vector<std::string> texts;
    for (const auto& statement : seen()) {
        if (statement.text.find(part) != std::string::npos) {
            texts.push_back(statement.text);
        }
    }
    return texts;
}

void watchSqlStatements() {
    static std::once_flag registered;
    std::call_once(registered,
                   [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&traceConnection)); });
}

} // namespace corvane::testing
