#pragma once

#include "core/notify/LogRedaction.h"

#include <charconv>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace corvane {

// ISO-8601 in UTC to the whole second, as in 2025-03-01T08:05:09Z.
std::string logTimestamp(std::chrono::system_clock::time_point time);

// The text a plain value contributes to a log line: texts as they are, numbers in decimal,
// enumerations through their toString, paths as paths, times in ISO-8601 UTC.
template <class T> std::string logDescription(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_arithmetic_v<T>) {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return value.string();
    } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
        return logTimestamp(value);
    } else if constexpr (requires {
                             value.count();
                             typename T::period;
                         }) {
        return logDescription(std::chrono::duration<double>(value).count()) + "s";
    } else if constexpr (requires { toString(value); }) {
        return std::string(toString(value));
    } else if constexpr (requires {
                             value.has_value();
                             *value;
                         }) {
        return value ? logDescription(*value) : std::string("none");
    } else {
        static_assert(!sizeof(T), "no log description for this type: convert it to text first");
    }
}

// Segments of a log line whose redacted form differs from the full one; see LogMessage::of.
struct LogEmailSegment {
    std::string_view address;
};
struct LogMappingSegment {
    std::string_view id;
    std::string_view displayName;
};
struct LogErrorSegment {
    const std::exception* error = nullptr;
    std::exception_ptr pointer;
};
struct LogRedactingSegment {
    std::string_view text;
};
struct LogPrivateSegment {
    std::string text;
};

// An address: shortened in the redacted form, whole in the full one.
inline LogEmailSegment logEmail(std::string_view address) {
    return {address};
}

// A Smart Folder: "folder 1234abcd" redacted, "Name (1234abcd)" in full.
template <LoggableMapping M> LogMappingSegment logMapping(const M& mapping) {
    return {std::string_view(mapping.id), std::string_view(mapping.displayName)};
}
inline LogMappingSegment logMapping(std::string_view id, std::string_view displayName) {
    return {id, displayName};
}

// An error: a safe description redacted, its scrubbed user-facing text in full.
inline LogErrorSegment logError(const std::exception& error) {
    return {&error, nullptr};
}
inline LogErrorSegment logError(std::exception_ptr error) {
    return {nullptr, std::move(error)};
}

// Free text that may hold tokens or addresses: scrubbed in both forms.
inline LogRedactingSegment logRedacting(std::string_view text) {
    return {text};
}

// A value kept out of the redacted form ("<private>").
template <class T> LogPrivateSegment logPrivate(const T& value) {
    return {logDescription(value)};
}

// One log line in two forms. `redacted` is safe to keep anywhere (the journal, debug.log);
// `full` keeps the private details and never reaches a file.
struct LogMessage {
    std::string redacted;
    std::string full;
    bool hasPrivateValues = false;

    LogMessage() = default;
    LogMessage(const char* literal) : redacted(literal), full(literal) {}
    LogMessage(std::string_view literal) : redacted(literal), full(literal) {}
    LogMessage(const std::string& literal) : redacted(literal), full(literal) {}

    // The textual form of a message is its redacted text.
    const std::string& description() const { return redacted; }

    bool operator==(const LogMessage&) const = default;

    // Appends segments in the order they are written.
    class StringInterpolation;

    // Builds a line from literals, plain values and segments:
    //   AppLog::write(LogMessage::of("sync: fetched ", count, " for ", logEmail(address)));
    template <class... Parts> static LogMessage of(const Parts&... parts);
};

class LogMessage::StringInterpolation {
public:
    LogMessage message;

    void appendLiteral(std::string_view text) { append(text, text); }
    template <class T> void appendInterpolation(const T& value) {
        std::string text = logDescription(value);
        append(text, text);
    }
    void appendInterpolation(const LogEmailSegment& segment);
    void appendInterpolation(const LogMappingSegment& segment);
    void appendInterpolation(const LogErrorSegment& segment);
    void appendInterpolation(const LogRedactingSegment& segment);
    void appendInterpolation(const LogPrivateSegment& segment);
    // Another message, both forms and its private marking kept.
    void appendInterpolation(const LogMessage& other);

private:
    void append(std::string_view redactedText, std::string_view fullText);
};

template <class... Parts> LogMessage LogMessage::of(const Parts&... parts) {
    StringInterpolation builder;
    (builder.appendInterpolation(parts), ...);
    return std::move(builder.message);
}

} // namespace corvane
