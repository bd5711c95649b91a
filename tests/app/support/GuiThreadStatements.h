#pragma once

#include "tests/support/SqlStatements.h"

#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// The SQL statements SQLite starts on the GUI thread while one of these is alive: the GUI thread
// never calls a repository. Watches every connection opened after watchStatementThreads(), which
// the test mains call first.
class GuiThreadStatements {
public:
    GuiThreadStatements();
    ~GuiThreadStatements();
    GuiThreadStatements(const GuiThreadStatements&) = delete;
    GuiThreadStatements& operator=(const GuiThreadStatements&) = delete;

    std::vector<std::string> seen() const;

private:
    SqlStatements statements_;
    // Made on the GUI thread, as every test is.
    std::thread::id guiThread_ = std::this_thread::get_id();
};

void watchStatementThreads();

} // namespace corvane::testing
