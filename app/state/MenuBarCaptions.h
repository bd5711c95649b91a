#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace corvane {

class LaunchStatus;

// The locale and time zone the caption's times are written in; empty names mean the user's.
struct CaptionCalendar {
    std::string locale;
    std::string timeZone;

    static CaptionCalendar current() { return {}; }
};

// The caption line at the top of the tray menu: "Paused", "Offline · 09:12", "Syncing…",
// "Up to date · 14:05".
struct MenuBarCaptions {
    using TimePoint = std::chrono::system_clock::time_point;

    std::string headline;

    // None without Smart Folders, and none while something needs the user (online, not paused).
    static std::optional<MenuBarCaptions> make(const LaunchStatus& state,
                                               const CaptionCalendar& calendar = CaptionCalendar::current());
    // The earliest of the Smart Folders' dates when every one has a date, else the state's last sync.
    static std::optional<TimePoint> lastSyncDate(const LaunchStatus& state);
    // " · " and the time text; empty without a date.
    static std::string timeSuffix(std::optional<TimePoint> date, TimePoint now,
                                  const CaptionCalendar& calendar);
    // "14:05", "yesterday at 09:12", "3 Dec at 18:40" or "3 Dec 2023 at 18:40".
    static std::string syncTimeText(TimePoint date, TimePoint now, const CaptionCalendar& calendar);

    bool operator==(const MenuBarCaptions&) const = default;
};

} // namespace corvane
