/*
 * Chooses the short sync caption and, where it applies, adds when the last sync was, worded with
 * ICU for the given locale and time zone. make() tests the states in order of precedence, so a
 * paused app that is also offline reads "Paused". The time comes from lastSyncDate(), passes
 * through timeSuffix() and is worded by syncTimeText() as a bare time for today, as yesterday, or
 * with a date.
 */
#include "app/state/MenuBarCaptions.h"

#include "app/state/LastSyncDate.h"
#include "app/state/LaunchStatus.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace corvane {

namespace {

icu::Locale localeOf(const CaptionCalendar& calendar) {
    return calendar.locale.empty() ? icu::Locale::getDefault() : icu::Locale(calendar.locale.c_str());
}

std::unique_ptr<icu::TimeZone> zoneOf(const CaptionCalendar& calendar) {
    if (calendar.timeZone.empty()) {
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    }
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone)));
}

UDate toUDate(std::chrono::system_clock::time_point time) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// All three fields are needed: day 60 occurs in every year, and in a calendar with several eras
// the same year number can recur.
struct Day {
    int32_t era;
    int32_t year;
    int32_t dayOfYear;
    bool operator==(const Day&) const = default;
};

Day dayOf(icu::Calendar& calendar, UDate date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(date, status);
    return {calendar.get(UCAL_ERA, status), calendar.get(UCAL_YEAR, status),
            calendar.get(UCAL_DAY_OF_YEAR, status)};
}

std::string format(icu::DateFormat& formatter, UDate date) {
    icu::UnicodeString text;
    formatter.format(date, text);
    return toUtf8(text);
}

} // namespace

std::optional<MenuBarCaptions> MenuBarCaptions::make(const LaunchStatus& state,
                                                     const CaptionCalendar& calendar) {
    if (state.smartFolders().mappings().empty()) {
        return std::nullopt;
    }
    if (state.syncStatus().isSyncPaused()) {
        return MenuBarCaptions{"Paused"};
    }
    const std::string suffix = timeSuffix(lastSyncDate(state), state.clock().now(), calendar);
    // Tested before the notifications, so "Offline" shows even while some are pending; in the
    // other states a pending notification means no caption at all.
    if (state.syncStatus().isOffline()) {
        return MenuBarCaptions{"Offline" + suffix};
    }
    if (!state.notifications().notifications().empty()) {
        return std::nullopt;
    }
    // Up to date only once nothing is being fetched or written: a first sync takes minutes.
    if (!state.syncStatus().syncingMappingIds().empty() ||
        !state.syncStatus().writingFilesMappingIds().empty()) {
        return MenuBarCaptions{"Syncing…"};
    }
    return MenuBarCaptions{"Up to date" + suffix};
}

std::optional<MenuBarCaptions::TimePoint> MenuBarCaptions::lastSyncDate(const LaunchStatus& state) {
    // The oldest date wins, so the caption never claims more than the folder synced longest ago:
    // 10:00, 09:30 and 10:05 give 09:30. If one folder has no date, or there are no folders, the
    // overall last sync time is used instead.
    std::optional<TimePoint> earliest;
    bool everyHasDate = true;
    for (const MappingRecord& mapping : state.smartFolders().mappings()) {
        const auto date = corvane::lastSyncDate(mapping, state);
        if (!date) {
            everyHasDate = false;
            break;
        }
        earliest = earliest ? std::min(*earliest, *date) : *date;
    }
    if (everyHasDate && earliest) {
        return earliest;
    }
    return state.syncStatus().lastSyncAt();
}

std::string MenuBarCaptions::timeSuffix(std::optional<TimePoint> date, TimePoint now,
                                        const CaptionCalendar& calendar) {
    if (!date) {
        return {};
    }
    return " \u00B7 " + syncTimeText(*date, now, calendar);
}

std::string MenuBarCaptions::syncTimeText(TimePoint date, TimePoint now, const CaptionCalendar& calendar) {
    const icu::Locale locale = localeOf(calendar);
    const auto zone = zoneOf(calendar);
    const UDate when = toUDate(date);

    std::unique_ptr<icu::DateFormat> timeFormat(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (!timeFormat) {
        return {};
    }
    // The formatters and the calendar share one zone, otherwise the printed time and the chosen
    // day could disagree near midnight.
    timeFormat->setTimeZone(*zone);
    const std::string time = format(*timeFormat, when);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> days(icu::Calendar::createInstance(*zone, locale, status));
    if (U_FAILURE(status)) {
        return time;
    }
    const Day day = dayOf(*days, when);
    const Day today = dayOf(*days, toUDate(now));
    if (day == today) {
        return time;
    }
    // Steps back one calendar day rather than 24 hours, since a day with a clock change can last
    // 23 or 25. A sync at 23:50 seen at 00:10 is "yesterday" although only 20 minutes have passed.
    days->setTime(toUDate(now), status);
    days->add(UCAL_DATE, -1, status);
    if (U_SUCCESS(status) && day == dayOf(*days, days->getTime(status))) {
        return "yesterday at " + time;
    }

    std::unique_ptr<icu::DateTimePatternGenerator> patterns(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // ICU functions do nothing when handed a failed status, so an error from the day arithmetic
    // above ends here too, with the time alone.
    if (U_FAILURE(status)) {
        return time;
    }
    const bool sameYear = day.era == today.era && day.year == today.year;
    // The skeleton only names the wanted fields; the locale sets their order and punctuation, so
    // US English puts the month before the day and British English after it. The year is added
    // only when it differs from today's.
    const icu::UnicodeString pattern =
        patterns->getBestPattern(icu::UnicodeString(sameYear ? u"d MMM" : u"d MMM yyyy"), status);
    icu::SimpleDateFormat dayFormat(pattern, locale, status);
    if (U_FAILURE(status)) {
        return time;
    }
    dayFormat.setTimeZone(*zone);
    return format(dayFormat, when) + " at " + time;
}

} // namespace corvane
