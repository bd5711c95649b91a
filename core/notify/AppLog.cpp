/*
 * Passes the free logging functions on to a single process-wide sink, built on first use with the
 * system journal as its target.
 */
#include "core/notify/AppLog.h"

#include "core/notify/LogSink.h"
#include "core/notify/SyslogUnifiedLog.h"

namespace corvane::AppLog {
namespace {

// One journal object serves the whole process, so passing null to setUnifiedLog brings back the
// very one the sink started with.
std::shared_ptr<UnifiedLog> systemJournal() {
    static const std::shared_ptr<UnifiedLog> journal = std::make_shared<SyslogUnifiedLog>();
    return journal;
}

LogSink& sink() {
    // Never destroyed: threads may still log while the process exits.
    static LogSink* const shared = new LogSink(systemJournal(), SystemClock::shared());
    return *shared;
}

} // namespace

void write(const LogMessage& message) noexcept {
    sink().write(message);
}

void setStorageRoot(const std::optional<std::filesystem::path>& storageRoot) noexcept {
    sink().setStorageRoot(storageRoot);
}

void setUnifiedLog(std::shared_ptr<UnifiedLog> log) noexcept {
    sink().setUnifiedLog(log ? std::move(log) : systemJournal());
}

std::string category(std::string_view redactedText) {
    return LogSink::category(redactedText);
}

} // namespace corvane::AppLog
