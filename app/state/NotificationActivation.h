#pragma once

#include "core/notify/AppNotification.h"

namespace corvane {

class LaunchStatus;
class MainWindows;
class WindowNavigation;

// Choosing a notification: performs its fix (a dismissible summarising failure is dismissed
// first), or, without a fix, shows its account or Smart Folder in a main window.
void activateNotification(LaunchStatus& launchStatus, WindowNavigation& navigation, MainWindows& mainWindows,
                          const AppNotification& notification);

} // namespace corvane
