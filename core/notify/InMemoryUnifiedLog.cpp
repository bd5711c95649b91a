/*
 * Records loggers and log entries in two vectors that share one mutex, and hands out copies of
 * them. Callers can therefore read while other threads still log.
 */
#include "core/notify/InMemoryUnifiedLog.h"

namespace corvane {

UnifiedLog::Logger InMemoryUnifiedLog::makeLogger(std::string_view subsystem, std::string_view category) {
    Logger logger{std::string(subsystem), std::string(category)};
    std::lock_guard lock(mutex_);
    loggersMade_.push_back(logger);
    return logger;
}

// Gives the same answer for each logger. log does not consult it, so an entry is stored even when
// this returns false.
bool InMemoryUnifiedLog::isDefaultEnabled(const Logger&) const {
    return defaultEnabled_;
}

void InMemoryUnifiedLog::log(const Logger& logger, std::string_view publicText,
                             std::optional<std::string_view> privateText) noexcept {
    try {
        // The texts are copied before the lock is taken, as the views belong to the caller and
        // copying may allocate.
        Entry entry{logger, std::string(publicText), std::nullopt};
        if (privateText)
            entry.privateText = std::string(*privateText);
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    } catch (...) {
        // Out of memory: logging never throws, so the entry is lost.
    }
}

std::vector<InMemoryUnifiedLog::Entry> InMemoryUnifiedLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<UnifiedLog::Logger> InMemoryUnifiedLog::loggersMade() const {
    std::lock_guard lock(mutex_);
    return loggersMade_;
}

} // namespace corvane
