/*
 * Turns the pause flag and the attention count into a badge, a title and a spoken label. The badge
 * shows a single state, while the label can carry both.
 */
#include "core/notify/MenuBarStatus.h"

namespace corvane {

// Attention outranks the pause: a count of 2 while paused gives attention, and paused shows only
// once the count is 0.
MenuBarStatus::Badge MenuBarStatus::badge() const {
    if (attentionCount > 0)
        return Badge::attention;
    return isPaused ? Badge::paused : Badge::none;
}

std::optional<std::string> MenuBarStatus::attentionTitle() const {
    if (attentionCount == 0)
        return std::nullopt;
    if (attentionCount == 1)
        return "1 thing needs you";
    return std::to_string(attentionCount) + " things need you";
}

std::string MenuBarStatus::accessibilityLabel() const {
    std::string label = "Corvane";
    if (auto title = attentionTitle())
        label += ", " + *title;
    if (isPaused)
        label += ", syncing paused";
    return label;
}

std::string_view toString(MenuBarStatus::Badge badge) {
    switch (badge) {
    case MenuBarStatus::Badge::none:
        return "none";
    case MenuBarStatus::Badge::attention:
        return "attention";
    case MenuBarStatus::Badge::paused:
        return "paused";
    }
    return "none";
}

} // namespace corvane
