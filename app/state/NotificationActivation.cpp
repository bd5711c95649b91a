#include "app/state/NotificationActivation.h"

#include "app/state/LaunchStatus.h"
#include "app/state/MainWindows.h"
#include "app/state/WindowNavigation.h"

namespace corvane {

void activateNotification(LaunchStatus& launchStatus, WindowNavigation& navigation, MainWindows& mainWindows,
                          const AppNotification& notification) {
    if (notification.action) {
        if (notification.action->type == NotificationAction::Type::summarize &&
            notification.isDismissible()) {
            launchStatus.notifications().dismissReport(notification.id);
        }
        launchStatus.notificationFixes().performFix(*notification.action);
        return;
    }
    switch (notification.subject.type) {
    case NotificationSubject::Type::account:
        navigation.setRequestedAccountId(notification.subject.id);
        break;
    case NotificationSubject::Type::smartFolder:
        navigation.setRequestedMappingId(notification.subject.id);
        break;
    case NotificationSubject::Type::app:
        break;
    }
    mainWindows.openMainWindow();
}

} // namespace corvane
