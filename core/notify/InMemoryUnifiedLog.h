#pragma once

#include "core/notify/UnifiedLog.h"

#include <mutex>
#include <vector>

namespace corvane {

// A unified log that keeps its entries, so tests can read what was logged.
class InMemoryUnifiedLog final : public UnifiedLog {
public:
    struct Entry {
        Logger logger;
        std::string publicText;
        std::optional<std::string> privateText;

        bool operator==(const Entry&) const = default;
    };

    explicit InMemoryUnifiedLog(bool defaultEnabled = true) : defaultEnabled_(defaultEnabled) {}

    Logger makeLogger(std::string_view subsystem, std::string_view category) override;
    bool isDefaultEnabled(const Logger& logger) const override;
    void log(const Logger& logger, std::string_view publicText,
             std::optional<std::string_view> privateText) noexcept override;

    std::vector<Entry> entries() const;
    // Every logger made so far, in order.
    std::vector<Logger> loggersMade() const;

private:
    bool defaultEnabled_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<Logger> loggersMade_;
};

} // namespace corvane
