#pragma once

#include "core/platform/Clock.h"
#include "core/rules/RuleDraft.h"

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>

namespace corvane {

// The choices of a received-date condition, in the system's current time zone.
namespace ruleTime {

inline constexpr std::array<std::int64_t, 6> dayCountChoices{7, 14, 30, 90, 180, 365};
inline constexpr std::int64_t switchedDayCount = 90;

// "1 day", otherwise "N days".
QString dayCountText(std::int64_t days);
// "in the last", "after", "before"; empty for a range the editor cannot show.
QString kindWord(const RuleTimeRange& range);

// The day of a strict "yyyy-MM-dd" text; none when it is not one.
std::optional<QDate> dateOfDay(const std::string& day);
// Today in the current time zone.
QDate today(Clock::TimePoint now);

// The kind menu's three items.
RuleTimeRange receivedInTheLast(const RuleTimeRange& range);
RuleTimeRange receivedAfter(const RuleTimeRange& range, Clock::TimePoint now);
RuleTimeRange receivedBefore(const RuleTimeRange& range, Clock::TimePoint now);

// The day the button and the calendar show: the range's day, or today when it does not parse.
QDate shownDate(const RuleTimeRange& range, Clock::TimePoint now);
// A day picked in the calendar: `before` stays before, anything else becomes after.
RuleTimeRange withPickedDay(const RuleTimeRange& range, QDate day);

// A day for the user: day, abbreviated month and year in the locale's order ("Mar 5, 2025").
QString formattedDate(QDate day);
// As above for a day text; the text itself when it is not a valid day.
QString formattedDay(const std::string& day);
// The sentence of a read-only date row: "received in the last 30 days", "received after …".
QString timeRangeSummary(const RuleTimeRange& range);

} // namespace ruleTime

} // namespace corvane
