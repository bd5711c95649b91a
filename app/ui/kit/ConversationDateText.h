#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace corvane {

// The date column of a conversation row: the time for today (and later), "Yesterday", the
// weekday for the five days before, then day and month, with the year when it is not this one.
// Days are counted in `zone`; texts come from `locale`.
QString conversationDateText(const std::optional<QDateTime>& date, const QDateTime& now,
                             const QTimeZone& zone, const QLocale& locale);

// The time of day in the locale's short time, without seconds even where that form has them
// (the C locale's does).
QString shortTimeText(const QTime& time, const QLocale& locale);

// The same for the user's zone and locale.
QString conversationDateText(const std::optional<QDateTime>& date, const QDateTime& now);

} // namespace corvane
