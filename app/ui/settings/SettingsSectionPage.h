#pragma once

#include "app/state/SettingsSection.h"

class QWidget;

namespace corvane {

class LaunchStatus;

// The content of one settings section, as both the Settings window's tab and the settings
// sheet show it.
QWidget* makeSettingsSectionPage(SettingsSection section, LaunchStatus& launchStatus, QWidget* parent);

} // namespace corvane
