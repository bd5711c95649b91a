#include "tests/app/support/CapturedLog.h"

#include "core/notify/AppLog.h"

#include <algorithm>

namespace corvane::testing {

CapturedLog::CapturedLog() {
    AppLog::setUnifiedLog(log_);
}

CapturedLog::~CapturedLog() {
    AppLog::setUnifiedLog(nullptr);
}

std::vector<std::string> CapturedLog::lines() const {
    std::vector<std::string> lines;
    for (const auto& entry : log_->entries()) {
        lines.push_back(entry.publicText);
    }
    return lines;
}

int CapturedLog::count(const std::string& line) const {
    const auto all = lines();
    return static_cast<int>(std::count(all.begin(), all.end(), line));
}

int CapturedLog::countStartingWith(const std::string& prefix) const {
    const auto all = lines();
    return static_cast<int>(std::count_if(all.begin(), all.end(),
                                          [&](const std::string& line) { return line.starts_with(prefix); }));
}

} // namespace corvane::testing
