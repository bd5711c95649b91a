// Where the notification fixes of the account and folder actions lead until those actions
// bring their own sign-in and folder panels: to the pane of the main window that offers them.
#include "app/state/LaunchStatus.h"
#include "app/state/MainWindows.h"
#include "app/state/WindowNavigation.h"

namespace corvane {

void LaunchStatus::reconnect(const AccountRecord& account) {
    if (navigation_) {
        if (oauthClientId_) {
            navigation_->setRequestedAccountId(account.id);
        } else {
            navigation_->setRequestedSettingsSection(SettingsSection::googleOAuth);
        }
    }
    if (windows_) {
        windows_->openMainWindow();
    }
}

void LaunchStatus::grantFolderAccess(const MappingRecord& mapping) {
    chooseOutputFolder(mapping, std::nullopt);
}

void LaunchStatus::chooseOutputFolder(const MappingRecord& mapping,
                                      const std::optional<std::string>& message) {
    static_cast<void>(message);
    if (navigation_) {
        navigation_->setRequestedMappingId(mapping.id);
    }
    if (windows_) {
        windows_->openMainWindow();
    }
}

} // namespace corvane
