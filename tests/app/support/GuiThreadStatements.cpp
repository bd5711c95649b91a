#include "tests/app/support/GuiThreadStatements.h"

namespace corvane::testing {

GuiThreadStatements::GuiThreadStatements() = default;

GuiThreadStatements::~GuiThreadStatements() = default;

std::vector<std::string> GuiThreadStatements::seen() const {
    std::vector<std::string> texts;
    for (const auto& statement : statements_.seen()) {
        if (statement.thread == guiThread_) {
            texts.push_back(statement.text);
        }
    }
    return texts;
}

void watchStatementThreads() {
    watchSqlStatements();
}

} // namespace corvane::testing
