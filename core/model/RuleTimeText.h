#pragma once

#include "core/model/MappingRule.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the texts of received-date conditions, shared by rule evaluation, query translation
// and the rule draft. Days go through ICU calendars, which know every zone's history.
namespace corvane::ruletext {

using TimePoint = std::chrono::system_clock::time_point;

// Full Unicode case mapping (root locale).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Pieces between space characters, empty ones dropped; tabs and line breaks are not separators.
std::vector<std::string_view> words(std::string_view text);

// A floating-point number taking the whole text ("2.5", "-3", "1e3", "inf"); none otherwise.
std::optional<double> readNumber(std::string_view text);

// Seconds since 1970 rather than time points: a day may lie beyond the nanosecond clock's range.
using Seconds = std::int64_t;

// The first instant of a day read as "yyyy-MM-dd" (en_US_POSIX, Gregorian) in `zone`. A skipped
// midnight gives the first instant the day has; a repeated one the earlier of the two.
std::optional<Seconds> startOfDay(std::string_view day, const TimeZoneName& zone);

// Like startOfDay, but only for the canonical text that the same format writes back.
std::optional<Seconds> startOfCanonicalDay(std::string_view day, const TimeZoneName& zone);

// The "yyyy-MM-dd" text of the day holding the instant in `zone`.
std::string dayText(Seconds time, const TimeZoneName& zone);

// A stored time-range text as rule evaluation and query translation read it.
struct StoredTimeRange {
    enum class Kind { lastDays, after, before, unreadable };
    Kind kind = Kind::unreadable;
    double days = 0;      // lastDays: the count, fractions allowed
    Seconds dayStart = 0; // after/before: the first instant of the day
};

StoredTimeRange readStoredTimeRange(std::string_view value, const TimeZoneName& zone);

} // namespace corvane::ruletext
