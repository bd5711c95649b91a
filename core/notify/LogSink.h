#pragma once

#include "core/notify/DebugLogFile.h"
#include "core/notify/LogMessage.h"
#include "core/notify/UnifiedLog.h"
#include "core/platform/Clock.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Writes log lines to a unified log, under the category named by each line's prefix, and to
// debug.log. AppLog keeps the process-wide one; tests make their own.
class LogSink {
public:
    LogSink(std::shared_ptr<UnifiedLog> unifiedLog, const Clock& clock);

    void write(const LogMessage& message) noexcept;

    void setStorageRoot(const std::optional<std::filesystem::path>& storageRoot) noexcept;
    void setUnifiedLog(std::shared_ptr<UnifiedLog> unifiedLog) noexcept;

    // The prefix before the first colon when it is lower-case letters and "-" only, else "app".
    static std::string category(std::string_view redactedText);

private:
    std::pair<std::shared_ptr<UnifiedLog>, UnifiedLog::Logger> logger(std::string_view redactedText);

    const Clock& clock_;
    std::mutex cacheMutex_;
    std::shared_ptr<UnifiedLog> unifiedLog_;
    std::map<std::string, UnifiedLog::Logger, std::less<>> loggers_;
    DebugLogFile debugLog_;
};

} // namespace corvane
