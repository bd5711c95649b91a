// What the user does with a notification: its subject shown in the main window, or its fix.
#include "app/state/LaunchStatus.h"
#include "app/state/MainWindows.h"
#include "app/state/SummarizationController.h"
#include "app/state/WindowNavigation.h"

#include <algorithm>

namespace corvane {

// Keeps the pointers as given. Either may be null, so each use below checks its pointer first.
void LaunchStatus::attachWindows(MainWindows* windows, WindowNavigation* navigation) {
    windows_ = windows;
    navigation_ = navigation;
}

// Without an action, a click only shows the subject. With one, the fix decides what to show, and
// the subject is not opened as well.
void LaunchStatus::activateNotification(const AppNotification& notification) {
    if (!notification.action) {
        showNotificationSubject(notification.subject);
        return;
    }
    // Only a summarize notification goes away as its fix begins. The other kinds stay until
    // something else dismisses them.
    if (notification.action->type == NotificationAction::Type::summarize && notification.isDismissible()) {
        notifications_.dismissNotification(notification);
    }
    performFix(*notification.action);
}

// A subject that is neither an account nor a smart folder sets no request and only brings up the
// main window. The request is set first, so it is already there when the window opens.
void LaunchStatus::showNotificationSubject(const NotificationSubject& subject) {
    if (navigation_) {
        if (subject.type == NotificationSubject::Type::account) {
            navigation_->setRequestedAccountId(subject.id);
        } else if (subject.type == NotificationSubject::Type::smartFolder) {
            navigation_->setRequestedMappingId(subject.id);
        }
    }
    if (windows_) {
        windows_->openMainWindow();
    }
}

bool LaunchStatus::isFrontmostWithVisibleWindow() const {
    return windows_ && windows_->isFrontmostWithVisibleWindow();
}

// A fix keeps only ids, and its account or folder may have gone since it was posted: reconnect,
// locate, choose and summarize then do nothing.
void LaunchStatus::performFix(const NotificationAction& fix) {
    switch (fix.type) {
    case NotificationAction::Type::retryStartUp:
        // Not awaited: the start-up sequence carries on by itself and reports its own failure.
        prepare();
        return;
    case NotificationAction::Type::reconnect: {
        const auto& accounts = accounts_.accounts();
        const auto account =
            std::find_if(accounts.begin(), accounts.end(),
                         [&](const AccountRecord& candidate) { return candidate.id == fix.accountId; });
        if (account != accounts.end()) {
            reconnect(*account);
        }
        return;
    }
    case NotificationAction::Type::retryAccess:
        if (actions_) {
            actions_->retryFolderAccess(fix.mappingIds);
        }
        return;
    case NotificationAction::Type::locateFolder:
        if (const auto found = smartFolders_.mapping(fix.mappingId)) {
            chooseOutputFolder(*found, "Locate the folder for “" + found->displayName + "”.");
        }
        return;
    case NotificationAction::Type::chooseFolder:
        if (const auto found = smartFolders_.mapping(fix.mappingId)) {
            chooseOutputFolder(*found, std::nullopt);
        }
        return;
    case NotificationAction::Type::editSmartFolder:
        // The id is passed on without a lookup, unlike in the neighbouring cases, so the window
        // opens even for a folder that has gone.
        if (navigation_) {
            navigation_->setRequestedMappingId(fix.mappingId);
        }
        if (windows_) {
            windows_->openMainWindow();
        }
        return;
    case NotificationAction::Type::summarize:
        if (const auto found = smartFolders_.mapping(fix.mappingId)) {
            summarization().summarize(*found);
        }
        return;
    case NotificationAction::Type::setUpGoogleClient:
        if (navigation_) {
            navigation_->setRequestedSettingsSection(SettingsSection::googleOAuth);
        }
        if (windows_) {
            windows_->openMainWindow();
        }
        return;
    }
}

} // namespace corvane
