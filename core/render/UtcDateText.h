#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Seconds since 1970 as a Gregorian UTC date, "yyyy-MM-dd".
std::string utcDateText(std::int64_t secondsSince1970);
// Seconds since 1970 as "yyyy-MM-dd HH-mm-ss" (24-hour clock), Gregorian, UTC.
std::string utcTimestampText(std::int64_t secondsSince1970);

} // namespace corvane
