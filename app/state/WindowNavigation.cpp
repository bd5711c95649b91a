#include "app/state/WindowNavigation.h"

namespace corvane {

// Every assignment is published, as a request for the same thing again must still be seen.
void WindowNavigation::setRequestedMappingId(std::optional<std::string> id) {
    requestedMappingId_ = std::move(id);
    Q_EMIT requestedMappingIdChanged();
}

void WindowNavigation::setRequestedAccountId(std::optional<std::string> id) {
    requestedAccountId_ = std::move(id);
    Q_EMIT requestedAccountIdChanged();
}

void WindowNavigation::setRequestedSettingsSection(std::optional<SettingsSection> section) {
    requestedSettingsSection_ = section;
    Q_EMIT requestedSettingsSectionChanged();
}

} // namespace corvane
