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
    if (f.year < 0 || f.year > 9999) {
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld-%02lld-%02lld", f.year, f.month, f.day,
                      f.hours, f.minutes, f.seconds);
        return text;
    }
    // Every message's file name holds one: written digit by digit.
    std::string text = "0000-00-00 00-00-00";
    const auto put = [&](std::size_t end, long long value, int digits) {
        for (int i = 1; i <= digits; ++i, value /= 10) {
            text[end - static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        }
    };
    put(4, f.year, 4);
    put(7, f.month, 2);
    put(10, f.day, 2);
    put(13, f.hours, 2);
    put(16, f.minutes, 2);
    put(19, f.seconds, 2);
    return text;
}

} // namespace corvane
