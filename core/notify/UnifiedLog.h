#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Stands in for the system's unified log: loggers per subsystem and category, one default
// level, entries with a public text and an optional private one.
class UnifiedLog {
public:
    struct Logger {
        std::string subsystem;
        std::string category;

        bool operator==(const Logger&) const = default;
    };

    virtual ~UnifiedLog() = default;

    virtual Logger makeLogger(std::string_view subsystem, std::string_view category) = 0;

    // Whether entries of the default level reach the log at all.
    virtual bool isDefaultEnabled(const Logger& logger) const = 0;

    // One entry of the default level: `publicText` alone, or `publicText [privateText]` with the
    // second part marked private. Must not throw.
    virtual void log(const Logger& logger, std::string_view publicText,
                     std::optional<std::string_view> privateText) noexcept = 0;
};

} // namespace corvane
