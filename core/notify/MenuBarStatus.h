#pragma once

#include "core/notify/AppNotification.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What the menu-bar item shows: whether and how many things need the user, and whether
// syncing is paused.
struct MenuBarStatus {
    enum class Badge { none, attention, paused };

    bool isPaused = false;
    // Entries of the notification list; 0 while storage is not ready.
    int attentionCount = 0;

    MenuBarStatus(bool isReady, bool isPaused, const std::vector<AppNotification>& notifications)
        : isPaused(isPaused), attentionCount(isReady ? static_cast<int>(notifications.size()) : 0) {}

    Badge badge() const;
    // "1 thing needs you", "3 things need you"; none when nothing does.
    std::optional<std::string> attentionTitle() const;
    // The item's spoken label, such as "Corvane, 3 things need you, syncing paused".
    std::string accessibilityLabel() const;

    bool operator==(const MenuBarStatus&) const = default;
};

std::string_view toString(MenuBarStatus::Badge badge);

} // namespace corvane
