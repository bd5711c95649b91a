#pragma once

#include "core/notify/InMemoryUnifiedLog.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

// Collects what the application logs while it lives.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const;
    // Lines equal to `line`.
    int count(const std::string& line) const;
    // Lines starting with `prefix`.
    int countStartingWith(const std::string& prefix) const;

private:
    std::shared_ptr<InMemoryUnifiedLog> log_ = std::make_shared<InMemoryUnifiedLog>();
};

} // namespace corvane::testing
