/*
 * Converts a received-date range from one kind to another and turns it into dates and words for
 * the rule editor. Nothing is stored between calls: a function takes a range, plus the caller's
 * time point where it may need today, and returns a new value. Changing the kind carries the old
 * day or day count over where that fits, and otherwise falls back to today or to switchedDayCount.
 * Day texts are written by dayText and read by dateOfDay in the same yyyy-MM-dd form, while
 * formattedDate follows the locale.
 */
#include "app/ui/rules/RuleTimeChoices.h"

#include "core/platform/Overloaded.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace corvane::ruleTime {

namespace {

std::string dayText(QDate day) {
    return day.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

// Counts from the Unix epoch and yields local time, so a date taken from the result is the
// calendar day in the system's zone.
QDateTime localTime(Clock::TimePoint now) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

// The pointer leads into the given range and must not outlive it. Null means the range has no day:
// LastDays or Other.
const std::string* dayOf(const RuleTimeRange& range) {
    if (const auto* after = std::get_if<RuleTimeRange::After>(&range.kind)) {
        return &after->day;
    }
    if (const auto* before = std::get_if<RuleTimeRange::Before>(&range.kind)) {
        return &before->day;
    }
    return nullptr;
}

} // namespace

QString dayCountText(std::int64_t days) {
    return days == 1 ? QObject::tr("1 day") : QObject::tr("%1 days").arg(days);
}

QString kindWord(const RuleTimeRange& range) {
    return std::visit(Overloaded{
                          [](const RuleTimeRange::LastDays&) { return QObject::tr("in the last"); },
                          [](const RuleTimeRange::After&) { return QObject::tr("after"); },
                          [](const RuleTimeRange::Before&) { return QObject::tr("before"); },
                          [](const RuleTimeRange::Other&) { return QString(); },
                      },
                      range.kind);
}

// The text has to pass both RuleTimeRange's own check and Qt's parser before a date is returned.
std::optional<QDate> dateOfDay(const std::string& day) {
    if (!RuleTimeRange::date(day, {})) {
        return std::nullopt;
    }
    const QDate date = QDate::fromString(QString::fromStdString(day), QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? std::optional(date) : std::nullopt;
}

QDate today(Clock::TimePoint now) {
    return localTime(now).date();
}

// An existing count is kept, so choosing the same kind again changes nothing; a day is not
// converted into a count.
RuleTimeRange receivedInTheLast(const RuleTimeRange& range) {
    if (const auto* last = std::get_if<RuleTimeRange::LastDays>(&range.kind)) {
        return RuleTimeRange{*last};
    }
    return RuleTimeRange{RuleTimeRange::LastDays{switchedDayCount}};
}

// A day is carried over unchanged. A count is turned into a day: 30 days seen from 31 March gives
// 1 March. An Other range leaves the count at 0, which gives today.
RuleTimeRange receivedAfter(const RuleTimeRange& range, Clock::TimePoint now) {
    if (const auto* day = dayOf(range)) {
        return RuleTimeRange{RuleTimeRange::After{*day}};
    }
    std::int64_t days = 0;
    if (const auto* last = std::get_if<RuleTimeRange::LastDays>(&range.kind)) {
        days = last->days;
    }
    // N calendar days back in the current zone; a date the calendar cannot reach is today.
    const QDateTime back = localTime(now).addDays(-days);
    return RuleTimeRange{RuleTimeRange::After{dayText(back.isValid() ? back.date() : today(now))}};
}

RuleTimeRange receivedBefore(const RuleTimeRange& range, Clock::TimePoint now) {
    if (const auto* day = dayOf(range)) {
        return RuleTimeRange{RuleTimeRange::Before{*day}};
    }
    return RuleTimeRange{RuleTimeRange::Before{dayText(today(now))}};
}

QDate shownDate(const RuleTimeRange& range, Clock::TimePoint now) {
    if (const auto* day = dayOf(range)) {
        if (const auto date = dateOfDay(*day)) {
            return *date;
        }
    }
    return today(now);
}

// Takes just the kind from the range; its old day is dropped.
RuleTimeRange withPickedDay(const RuleTimeRange& range, QDate day) {
    if (std::holds_alternative<RuleTimeRange::Before>(range.kind)) {
        return RuleTimeRange{RuleTimeRange::Before{dayText(day)}};
    }
    return RuleTimeRange{RuleTimeRange::After{dayText(day)}};
}

QString formattedDate(QDate day) {
    // The locale's long date without the weekday, with the month abbreviated.
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat);
    // For example, "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" after the
    // next step.
    format.remove(QRegularExpression(QStringLiteral("dddd[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(day, format.trimmed());
}

QString formattedDay(const std::string& day) {
    const auto date = dateOfDay(day);
    return date ? formattedDate(*date) : QString::fromStdString(day);
}

QString timeRangeSummary(const RuleTimeRange& range) {
    return std::visit(Overloaded{
                          [](const RuleTimeRange::LastDays& last) {
                              return QObject::tr("received in the last ") + dayCountText(last.days);
                          },
                          [](const RuleTimeRange::After& after) {
                              return QObject::tr("received after ") + formattedDay(after.day);
                          },
                          [](const RuleTimeRange::Before& before) {
                              return QObject::tr("received before ") + formattedDay(before.day);
                          },
                          [](const RuleTimeRange::Other& other) {
                              return QObject::tr("received ") + QString::fromStdString(other.text);
                          },
                      },
                      range.kind);
}

} // namespace corvane::ruleTime
