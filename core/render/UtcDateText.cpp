#include "core/render/UtcDateText.h"

#include <chrono>
#include <cstdio>

namespace corvane {
namespace {

struct Fields {
    int year;
    unsigned month, day;
    long long hours, minutes, seconds;
};

Fields fieldsOf(std::int64_t secondsSince1970) {
    using namespace std::chrono;
    const sys_seconds time{seconds(secondsSince1970)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const auto secondsOfDay = (time - day).count();
    return {static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()),
            secondsOfDay / 3600,
            secondsOfDay / 60 % 60,
            secondsOfDay % 60};
}

} // namespace

std::string utcDateText(std::int64_t secondsSince1970) {
    const Fields f = fieldsOf(secondsSince1970);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", f.year, f.month, f.day);
    return text;
}

std::string utcTimestampText(std::int64_t secondsSince1970) {
    const Fields f = fieldsOf(secondsSince1970);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld-%02lld-%02lld", f.year, f.month, f.day, f.hours,
                  f.minutes, f.seconds);
    return text;
}

} // namespace corvane
