/*
 * Builds both forms of a log line side by side. Each segment overload works out its redacted and
 * its full text and passes them to append, which extends the two strings and notes whether they
 * differ. What a segment reveals in each form is thus decided in its own overload, mostly with
 * help from LogRedaction.
 */
#include "core/notify/LogMessage.h"

#include <ctime>

namespace corvane {
namespace {

std::string userFacingText(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

} // namespace

std::string logTimestamp(std::chrono::system_clock::time_point time) {
    // floor rounds towards the past, also before 1970: half a second before the epoch becomes
    // second -1, shown as 23:59:59.
    std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[32];
    std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buffer, length);
}

void LogMessage::StringInterpolation::append(std::string_view redactedText, std::string_view fullText) {
    message.redacted += redactedText;
    message.full += fullText;
    // The flag is set here and not cleared again, so one differing segment marks the whole
    // message.
    if (redactedText != fullText)
        message.hasPrivateValues = true;
}

void LogMessage::StringInterpolation::appendInterpolation(const LogEmailSegment& segment) {
    append(LogRedaction::email(segment.address), segment.address);
}

void LogMessage::StringInterpolation::appendInterpolation(const LogMappingSegment& segment) {
    append(LogRedaction::folder(segment.id),
           std::string(segment.displayName) + " (" + LogRedaction::shortId(segment.id) + ")");
}

void LogMessage::StringInterpolation::appendInterpolation(const LogErrorSegment& segment) {
    if (segment.error) {
        append(LogRedaction::describe(*segment.error), LogRedaction::scrub(segment.error->what()));
    } else {
        append(LogRedaction::describe(segment.pointer), LogRedaction::scrub(userFacingText(segment.pointer)));
    }
}

void LogMessage::StringInterpolation::appendInterpolation(const LogRedactingSegment& segment) {
    // Both forms get the same text, so this segment does not mark the message as private.
    std::string scrubbed = LogRedaction::scrub(segment.text);
    append(scrubbed, scrubbed);
}

void LogMessage::StringInterpolation::appendInterpolation(const LogPrivateSegment& segment) {
    append("<private>", segment.text);
}

void LogMessage::StringInterpolation::appendInterpolation(const LogMessage& other) {
    append(other.redacted, other.full);
    // Copied separately because append compares just the texts, and a message can carry the flag
    // while its two forms are equal.
    if (other.hasPrivateValues)
        message.hasPrivateValues = true;
}

} // namespace corvane
