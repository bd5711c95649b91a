#include "app/state/SettingsSection.h"

namespace corvane {

std::string_view toString(SettingsSection section) {
    switch (section) {
    case SettingsSection::general:
        return "General";
    case SettingsSection::googleOAuth:
        return "Google OAuth";
    case SettingsSection::summarisation:
        return "Summarisation";
    }
    return "General";
}

std::optional<SettingsSection> settingsSectionFromString(std::string_view text) {
    for (const SettingsSection section : allSettingsSections) {
        if (toString(section) == text) {
            return section;
        }
    }
    return std::nullopt;
}

std::string_view iconName(SettingsSection section) {
    switch (section) {
    case SettingsSection::general:
        return "preferences-system";
    case SettingsSection::googleOAuth:
        return "dialog-password";
    case SettingsSection::summarisation:
        return "format-justify-left";
    }
    return "preferences-system";
}

} // namespace corvane
