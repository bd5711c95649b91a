#pragma once

#include "core/notify/AppNotification.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace corvane::notificationTexts {

// The bell's badge: nothing for no entries, the count below 100, "99+" from 100 on.
std::string badge(std::size_t count);
// "Notifications: 1 needs your attention", "Notifications: 3 need your attention", "Notifications".
std::string toolTip(std::size_t count);
// "Notifications, 3", or "Notifications".
std::string accessibilityLabel(std::size_t count);
// The freedesktop icon name standing for the entry's fix.
std::string iconName(const AppNotification& notification);
// "Just now" under a minute (also for a date ahead), else a short relative text: "5 min ago".
std::string age(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);

} // namespace corvane::notificationTexts
