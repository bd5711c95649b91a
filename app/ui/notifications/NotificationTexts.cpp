/*
 * Turns notification counts, actions and dates into the short strings and icon names the bell and
 * the rows show. The functions keep no state, and age() gets the current time from its caller.
 */
#include "app/ui/notifications/NotificationTexts.h"

namespace corvane::notificationTexts {

std::string badge(std::size_t count) {
    if (count == 0) {
        // The bell's painting takes the empty text as the sign to draw no badge.
        return {};
    }
    return count < 100 ? std::to_string(count) : "99+";
}

std::string toolTip(std::size_t count) {
    if (count == 0) {
        return "Notifications";
    }
    return "Notifications: " + std::to_string(count) + (count == 1 ? " needs" : " need") + " your attention";
}

std::string accessibilityLabel(std::size_t count) {
    return count == 0 ? "Notifications" : "Notifications, " + std::to_string(count);
}

std::string iconName(const AppNotification& notification) {
    // Tested first because the switch below reads the action's type.
    if (!notification.action) {
        return "dialog-warning-symbolic";
    }
    switch (notification.action->type) {
    case NotificationAction::Type::reconnect:
        return "avatar-default-symbolic";
    case NotificationAction::Type::retryAccess:
        return "changes-prevent-symbolic";
    case NotificationAction::Type::locateFolder:
        return "folder-saved-search-symbolic";
    case NotificationAction::Type::setUpGoogleClient:
        return "dialog-password-symbolic";
    default:
        return "dialog-warning-symbolic";
    }
}

std::string age(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // The limits are tried from shortest to longest, so each branch relies on the ones before it.
    // The casts cut off the remainder: 59 minutes 59 seconds gives "59 min ago", 47 hours "1 day
    // ago" and 13 days "1 wk ago".
    const auto elapsed = now - date;
    if (elapsed < minutes(1)) {
        return "Just now";
    }
    const auto plural = [](long long count, const char* one, const char* many) {
        return std::to_string(count) + (count == 1 ? one : many) + " ago";
    };
    if (elapsed < hours(1)) {
        return std::to_string(duration_cast<minutes>(elapsed).count()) + " min ago";
    }
    if (elapsed < hours(24)) {
        return std::to_string(duration_cast<hours>(elapsed).count()) + " hr ago";
    }
    if (elapsed < days(7)) {
        return plural(duration_cast<days>(elapsed).count(), " day", " days");
    }
    return plural(duration_cast<weeks>(elapsed).count(), " wk", " wk");
}

} // namespace corvane::notificationTexts
