#include "tests/app/support/GuiThreadStatements.h"

#include <QCoreApplication>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace corvane::testing {

namespace {

std::atomic<int> watchers{0};
std::mutex seenMutex;
std::vector<std::string> seenStatements;

int onStatement(unsigned, void*, void*, void* text) {
    if (watchers.load() == 0 || !QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        return 0;
    }
    std::lock_guard lock(seenMutex);
    seenStatements.emplace_back(text ? static_cast<const char*>(text) : "");
    return 0;
}

int traceConnection(sqlite3* db, const char**, const void*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &onStatement, nullptr);
    return SQLITE_OK;
}

} // namespace

GuiThreadStatements::GuiThreadStatements() {
    std::lock_guard lock(seenMutex);
    seenStatements.clear();
    ++watchers;
}

GuiThreadStatements::~GuiThreadStatements() {
    --watchers;
}

std::vector<std::string> GuiThreadStatements::seen() const {
    std::lock_guard lock(seenMutex);
    return seenStatements;
}

void watchStatementThreads() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&traceConnection));
}

} // namespace corvane::testing
