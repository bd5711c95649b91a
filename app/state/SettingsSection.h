#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace corvane {

// The sections of the settings, in display order.
enum class SettingsSection { general, googleOAuth, summarisation };

inline constexpr std::array<SettingsSection, 3> allSettingsSections{
    SettingsSection::general, SettingsSection::googleOAuth, SettingsSection::summarisation};

// The raw value, which is also the section's title: "General", "Google OAuth", "Summarisation".
std::string_view toString(SettingsSection section);
std::optional<SettingsSection> settingsSectionFromString(std::string_view text);
// A freedesktop icon name standing for the section.
std::string_view iconName(SettingsSection section);

} // namespace corvane
