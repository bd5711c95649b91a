/*
 * Sends each message to two places: the unified log, through a logger cached per category, and
 * debug.log. write sanitizes the redacted text, derives the category from it, logs it and then
 * appends it to the file. The mutex here guards the unified log pointer and the logger cache,
 * while the debug file has its own lock.
 */
#include "core/notify/LogSink.h"

#include "core/notify/AppLog.h"
#include "core/platform/Utf8.h"

#include <unicode/uchar.h>

namespace corvane {

LogSink::LogSink(std::shared_ptr<UnifiedLog> unifiedLog, const Clock& clock)
    : clock_(clock), unifiedLog_(std::move(unifiedLog)) {}

// "sync: done" gives "sync"; "Sync: done" and "sync two: done" give the default, because of the
// capital and the space.
std::string LogSink::category(std::string_view redactedText) {
    std::size_t colon = redactedText.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::string(AppLog::defaultCategory);
    std::string_view prefix = redactedText.substr(0, colon);
    for (char32_t c : utf8::decode(prefix)) {
        if (c != U'-' && !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE)) {
            return std::string(AppLog::defaultCategory);
        }
    }
    return std::string(prefix);
}

std::pair<std::shared_ptr<UnifiedLog>, UnifiedLog::Logger> LogSink::logger(std::string_view redactedText) {
    std::string name = category(redactedText);
    std::lock_guard lock(cacheMutex_);
    auto found = loggers_.find(name);
    if (found == loggers_.end()) {
        found = loggers_.emplace(name, unifiedLog_->makeLogger(AppLog::subsystem, name)).first;
    }
    // Returns a shared_ptr copy, so the log stays alive for the caller even if setUnifiedLog
    // replaces it meanwhile.
    return {unifiedLog_, found->second};
}

void LogSink::write(const LogMessage& message) noexcept {
    try {
        // The journal and the file only ever take valid UTF-8.
        std::string redacted = utf8::sanitized(message.redacted);
        auto [log, logger] = this->logger(redacted);
        // Decides about the unified log alone; the file gets the line either way, and just its
        // redacted form.
        if (log->isDefaultEnabled(logger)) {
            if (message.hasPrivateValues) {
                log->log(logger, redacted, utf8::sanitized(message.full));
            } else {
                log->log(logger, redacted, std::nullopt);
            }
        }
        debugLog_.append(redacted, clock_.now());
    } catch (...) {
        // Out of memory: the line is lost; logging never fails its caller.
    }
}

void LogSink::setStorageRoot(const std::optional<std::filesystem::path>& storageRoot) noexcept {
    try {
        debugLog_.setLocation(storageRoot ? std::optional(*storageRoot / "debug.log") : std::nullopt);
    } catch (...) {
        // If the path cannot be built, the file is switched off rather than left at the old
        // location.
        debugLog_.setLocation(std::nullopt);
    }
}

void LogSink::setUnifiedLog(std::shared_ptr<UnifiedLog> unifiedLog) noexcept {
    std::lock_guard lock(cacheMutex_);
    unifiedLog_ = std::move(unifiedLog);
    // The cached loggers were made by the previous log, so they go under the same lock that swaps
    // it.
    loggers_.clear();
}

} // namespace corvane
