#pragma once

#include "core/notify/UnifiedLog.h"

#include <cstddef>

namespace corvane {

// The unified log on Linux: the system journal through syslog(3), identified by the subsystem.
// The journal cannot hide private arguments from other readers, so only the public text is sent.
class SyslogUnifiedLog final : public UnifiedLog {
public:
    // Longer texts are cut (at a character boundary) so one entry still fits a datagram.
    static constexpr std::size_t maximumEntryBytes = 16 * 1024;

    Logger makeLogger(std::string_view subsystem, std::string_view category) override;
    bool isDefaultEnabled(const Logger& logger) const override;
    void log(const Logger& logger, std::string_view publicText,
             std::optional<std::string_view> privateText) noexcept override;
};

} // namespace corvane
