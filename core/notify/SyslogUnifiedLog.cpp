#include "core/notify/SyslogUnifiedLog.h"

#include <syslog.h>

#include <mutex>
#include <string>

namespace corvane {
namespace {

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

UnifiedLog::Logger SyslogUnifiedLog::makeLogger(std::string_view subsystem, std::string_view category) {
    static std::once_flag opened;
    // syslog keeps the identifier pointer, so it must outlive every later call.
    static const std::string identifier(subsystem);
    std::call_once(opened, [] { ::openlog(identifier.c_str(), LOG_PID, LOG_USER); });
    return Logger{std::string(subsystem), std::string(category)};
}

bool SyslogUnifiedLog::isDefaultEnabled(const Logger&) const {
    return (::setlogmask(0) & LOG_MASK(LOG_INFO)) != 0;
}

void SyslogUnifiedLog::log(const Logger&, std::string_view publicText,
                           std::optional<std::string_view>) noexcept {
    std::string_view text = cut(publicText, maximumEntryBytes);
    bool wasCut = text.size() < publicText.size();
    ::syslog(LOG_INFO, "%.*s%s", static_cast<int>(text.size()), text.data(), wasCut ? "…" : "");
}

} // namespace corvane
