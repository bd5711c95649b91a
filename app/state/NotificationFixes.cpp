#include "app/state/NotificationFixes.h"

#include "app/state/Accounts.h"
#include "app/state/ActionRequests.h"
#include "app/state/Desktop.h"
#include "app/state/LaunchWork.h"
#include "app/state/MainWindows.h"
#include "app/state/Notifications.h"
#include "app/state/SmartFolders.h"
#include "app/state/SummarizationController.h"
#include "app/state/WindowNavigation.h"

#include <algorithm>

namespace corvane {

void NotificationFixes::activateNotification(const AppNotification& notification) {
    if (!notification.action) {
        owners_.desktop.showNotificationSubject(notification.subject);
        return;
    }
    if (notification.action->type == NotificationAction::Type::summarize && notification.isDismissible()) {
        owners_.notifications.dismissNotification(notification);
    }
    performFix(*notification.action);
}

void NotificationFixes::performFix(const NotificationAction& fix) {
    switch (fix.type) {
    case NotificationAction::Type::retryStartUp:
        owners_.launchWork.prepare();
        return;
    case NotificationAction::Type::reconnect: {
        const auto& accounts = owners_.accounts.accounts();
        const auto account =
            std::find_if(accounts.begin(), accounts.end(),
                         [&](const AccountRecord& candidate) { return candidate.id == fix.accountId; });
        if (account != accounts.end()) {
            owners_.requests.reconnect(*account);
        }
        return;
    }
    case NotificationAction::Type::retryAccess:
        if (auto* actions = owners_.requests.actions()) {
            actions->retryFolderAccess(fix.mappingIds);
        }
        return;
    case NotificationAction::Type::locateFolder:
        if (const auto found = owners_.smartFolders.mapping(fix.mappingId)) {
            owners_.requests.chooseOutputFolder(*found,
                                                "Locate the folder for “" + found->displayName + "”.");
        }
        return;
    case NotificationAction::Type::chooseFolder:
        if (const auto found = owners_.smartFolders.mapping(fix.mappingId)) {
            owners_.requests.chooseOutputFolder(*found, std::nullopt);
        }
        return;
    case NotificationAction::Type::editSmartFolder:
        if (WindowNavigation* navigation = owners_.desktop.navigation()) {
            navigation->setRequestedMappingId(fix.mappingId);
        }
        if (MainWindows* windows = owners_.desktop.windows()) {
            windows->openMainWindow();
        }
        return;
    case NotificationAction::Type::summarize:
        if (const auto found = owners_.smartFolders.mapping(fix.mappingId)) {
            summarization_().summarize(*found);
        }
        return;
    case NotificationAction::Type::setUpGoogleClient:
        if (WindowNavigation* navigation = owners_.desktop.navigation()) {
            navigation->setRequestedSettingsSection(SettingsSection::googleOAuth);
        }
        if (MainWindows* windows = owners_.desktop.windows()) {
            windows->openMainWindow();
        }
        return;
    }
}

} // namespace corvane
