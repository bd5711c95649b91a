/*
 * Turns the texts of received-date conditions into seconds since 1970, and seconds back into day
 * texts. A day passes through two steps: readDay parses it in GMT into plain year, month and date,
 * and firstInstant then places those fields in the requested zone. readStoredTimeRange sits on
 * top, choosing the form of a condition by its first word and sending days through startOfDay. The
 * cache in startOfDay, guarded by its mutex, is the only state kept between calls.
 */
#include "core/model/RuleTimeText.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace corvane::ruletext {

namespace {

// An empty name stands for ICU's default zone. A name ICU doesn't know gives no null either:
// createTimeZone then answers with a zone that behaves as GMT.
std::unique_ptr<icu::TimeZone> makeZone(const TimeZoneName& zone) {
    if (zone.empty()) {
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    }
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
}

// Null means that ICU could not build the format or its calendar, so callers check before use.
std::unique_ptr<icu::SimpleDateFormat> makeDayFormat(const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd"),
                                                          icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    format->adoptCalendar(calendar.release());
    // Strictness is handed on to the calendar the format holds, so this has to follow
    // adoptCalendar. Set earlier, it would reach only the calendar being replaced, and the new one
    // would roll 2024-02-30 over into March.
    format->setLenient(false);
    return format;
}

// A calendar date with no zone attached, as handed from readDay to firstInstant. For 2024-05-01
// the month is 4.
struct Day {
    int32_t year;
    int32_t month; // 0-based, as ICU counts
    int32_t date;
};

// Reads the fields in GMT, which has no clock changes, so whether a text is a valid day doesn't
// depend on the rule's zone.
std::optional<Day> readDay(std::string_view text) {
    auto gmt = std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
    auto format = makeDayFormat(*gmt);
    if (!format) {
        return std::nullopt;
    }
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::Calendar> calendar(format->getCalendar()->clone());
    // The cloned calendar starts out at the present time. Clearing it leaves only the fields read
    // from the text to decide the day.
    calendar->clear();
    icu::ParsePosition position(0);
    format->parse(input, *calendar, position);
    // The parser is content with a valid beginning, so the end position is checked too:
    // "2024-05-01 x" stops at 10 of 12 characters and is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return std::nullopt;
    }
    // Parsing only fills in fields. The strict calendar checks them when the first one is fetched,
    // so a day like 2024-02-30 shows up as a failed status here, not as a parse error above.
    UErrorCode status = U_ZERO_ERROR;
    Day day{calendar->get(UCAL_EXTENDED_YEAR, status), calendar->get(UCAL_MONTH, status),
            calendar->get(UCAL_DATE, status)};
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return day;
}

std::optional<Seconds> firstInstant(const Day& day, const TimeZoneName& zoneName) {
    UErrorCode status = U_ZERO_ERROR;
    auto zone = makeZone(zoneName);
    // This calendar stays lenient, unlike the one in makeDayFormat: ICU applies the skipped-time
    // option below only then, and a strict calendar reports a skipped midnight as an error.
    icu::GregorianCalendar calendar(*zone, icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Midnight may not exist (a gap) or exist twice (an overlap); the day starts at its
    // earliest real instant either way.
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    // Without this the present hour, minute and second would remain and the result would fall in
    // the middle of the day. Cleared time fields count as midnight.
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, day.year);
    calendar.set(UCAL_MONTH, day.month);
    calendar.set(UCAL_DATE, day.date);
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return static_cast<Seconds>(std::trunc(millis / 1000.0));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

// Root rules give the same result under any user language: "I" becomes "i" even where the system
// locale is Turkish.
std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

// The result can be longer than the input, as "ß" becomes "SS", so offsets into one text don't fit
// the other.
std::string uppercased(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toUpper(icu::Locale::getRoot());
    return toUtf8(unicode);
}

// The pieces are views into the caller's text, which must outlive them. An empty text, or one of
// spaces alone, gives an empty list.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            out.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

std::optional<double> readNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes no leading plus, hence the removal above. A second sign has to be
        // refused here, or "+-3" would be read as -3.
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both checks are needed: "7d" reads without error but stops before the "d", while "1e999" is
    // out of range.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Seconds> startOfDay(std::string_view day, const TimeZoneName& zone) {
    // Rules are evaluated for every candidate message, and building ICU formatters costs tens
    // of microseconds; the answers for a zone never change, so keep them.
    static std::mutex mutex;
    // Failures are kept as well, as empty optionals, so an unreadable day isn't parsed again for
    // each message.
    static std::unordered_map<std::string, std::optional<Seconds>> known;
    // The line break separates zone and day; joined directly, two different pairs could yield the
    // same key.
    std::string key = zone;
    key += '\n';
    key += day;
    {
        std::lock_guard lock(mutex);
        if (const auto found = known.find(key); found != known.end()) {
            return found->second;
        }
    }
    // The ICU work runs outside the lock so that other threads aren't held up. Two threads may
    // therefore compute the same key at once, and the later one overwrites the entry.
    const auto parsed = readDay(day);
    const auto start = parsed ? firstInstant(*parsed, zone) : std::nullopt;
    std::lock_guard lock(mutex);
    // A full cache is emptied as a whole, which bounds its size without tracking use; dropped days
    // are worked out again when next asked for.
    if (known.size() >= 512) {
        known.clear();
    }
    known.insert_or_assign(std::move(key), start);
    return start;
}

// Writes the found instant back as text and compares. "2024-5-1" is refused even if the parser
// reads it, since it comes back as "2024-05-01". A date that the zone skipped entirely is refused
// too, because no instant there carries it.
std::optional<Seconds> startOfCanonicalDay(std::string_view day, const TimeZoneName& zone) {
    const auto parsed = readDay(day);
    if (!parsed) {
        return std::nullopt;
    }
    const auto start = firstInstant(*parsed, zone);
    if (!start || dayText(*start, zone) != day) {
        return std::nullopt;
    }
    return start;
}

std::string dayText(Seconds time, const TimeZoneName& zoneName) {
    auto zone = makeZone(zoneName);
    auto format = makeDayFormat(*zone);
    if (!format) {
        return {};
    }
    icu::UnicodeString out;
    format->format(static_cast<UDate>(time) * 1000.0, out);
    return toUtf8(out);
}

StoredTimeRange readStoredTimeRange(std::string_view value, const TimeZoneName& zone) {
    const std::string text = lowercased(value);
    StoredTimeRange range;
    std::string_view view = text;
    if (view.starts_with("last ")) {
        const auto pieces = words(view);
        // Something must follow the count: "last 7" stays unreadable, while "last 2.5 days" gives
        // 2.5.
        if (pieces.size() < 3) {
            return range;
        }
        const auto count = readNumber(pieces[1]);
        if (!count) {
            return range;
        }
        range.kind = StoredTimeRange::Kind::lastDays;
        range.days = *count;
        return range;
    }
    StoredTimeRange::Kind kind = StoredTimeRange::Kind::unreadable;
    // The lengths removed include the space, so "after 2024-05-01" leaves just "2024-05-01" for
    // startOfDay.
    if (view.starts_with("after ")) {
        kind = StoredTimeRange::Kind::after;
        view.remove_prefix(6);
    } else if (view.starts_with("before ")) {
        kind = StoredTimeRange::Kind::before;
        view.remove_prefix(7);
    } else {
        return range;
    }
    const auto start = startOfDay(view, zone);
    if (!start) {
        return range;
    }
    // The kind is set only once the day has been read. A dayStart of 0 is also a real instant, so
    // callers must go by the kind to tell whether it means anything.
    range.kind = kind;
    range.dayStart = *start;
    return range;
}

} // namespace corvane::ruletext
