#pragma once

#include "core/notify/AppLog.h"
#include "core/notify/InMemoryUnifiedLog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

// Takes the application log's lines while it lives.
class LogCapture {
public:
    LogCapture() { AppLog::setUnifiedLog(log_); }
    ~LogCapture() { AppLog::setUnifiedLog(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        for (const auto& entry : log_->entries()) {
            lines.push_back(entry.publicText);
        }
        return lines;
    }

    bool contains(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    std::shared_ptr<InMemoryUnifiedLog> log_ = std::make_shared<InMemoryUnifiedLog>();
};

} // namespace corvane::testing
