#pragma once

#include "core/notify/NotificationAction.h"
#include "core/notify/NotificationSubject.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One entry of the notification list: a recorded error the user may dismiss, or a standing
// issue that stays while its condition lasts.
struct AppNotification {
    enum class Lifetime { untilResolved, dismissible };

    std::string id;
    std::string title;
    std::optional<std::string> detail;
    NotificationSubject subject;
    std::optional<NotificationAction> action;
    std::chrono::system_clock::time_point date;
    Lifetime lifetime = Lifetime::dismissible;
    // The condition cannot clear without the user; only such entries reach the system.
    bool needsUser = false;
    bool isAccessRequest = false;
    std::vector<std::string> mappingIds;
    std::optional<std::string> folderState;
    // Mirrors a state recorded in the store, so it comes and goes without settling delays.
    bool isRecordedState = false;

    AppNotification() = default;
    // Without `mappingIds` the list is the Smart Folder subject's id, or empty for other subjects.
    AppNotification(std::string id, std::string title, std::optional<std::string> detail,
                    NotificationSubject subject, std::optional<NotificationAction> action,
                    std::chrono::system_clock::time_point date, Lifetime lifetime, bool needsUser,
                    bool isAccessRequest, std::optional<std::vector<std::string>> mappingIds,
                    std::optional<std::string> folderState, bool isRecordedState);

    bool isDismissible() const { return lifetime == Lifetime::dismissible; }

    // The identity of a recorded error whose reporter gave no key.
    static std::string defaultId(std::string_view title, const NotificationSubject& subject);

    bool operator==(const AppNotification&) const = default;
};

std::string_view toString(AppNotification::Lifetime lifetime);

} // namespace corvane
