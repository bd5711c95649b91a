#pragma once

#include "core/notify/NotificationAction.h"
#include "core/notify/NotificationSubject.h"

#include <optional>
#include <string>

namespace corvane {

// How a failure the user should see appears in the notification list. A later report with the
// same key replaces the earlier one, and dismissing the key removes it; keys name the operation,
// optionally followed by ":" and the account or Smart Folder id ("storage", "rename:<id>").
struct ErrorReport {
    std::string title;
    NotificationSubject subject;
    std::optional<NotificationAction> fix;
    std::optional<std::string> key;

    bool operator==(const ErrorReport&) const = default;
};

} // namespace corvane
