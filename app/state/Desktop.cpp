/*
 * Keeps the main windows and their navigation in guarded pointers, which read as null once the
 * object is destroyed, so each use here tests them first.
 */
#include "app/state/Desktop.h"

#include "app/state/MainWindows.h"
#include "app/state/WindowNavigation.h"

namespace corvane {

void Desktop::attachWindows(MainWindows* windows, WindowNavigation* navigation) {
    windows_ = windows;
    navigation_ = navigation;
}

MainWindows* Desktop::windows() const {
    return windows_;
}

WindowNavigation* Desktop::navigation() const {
    return navigation_;
}

bool Desktop::isFrontmostWithVisibleWindow() const {
    return windows_ && windows_->isFrontmostWithVisibleWindow();
}

void Desktop::showNotificationSubject(const NotificationSubject& subject) {
    if (navigation_) {
        if (subject.type == NotificationSubject::Type::account) {
            navigation_->setRequestedAccountId(subject.id);
        } else if (subject.type == NotificationSubject::Type::smartFolder) {
            navigation_->setRequestedMappingId(subject.id);
        }
    }
    // Opened after the selection is requested, and even when there is no navigation or the subject
    // is neither an account nor a Smart Folder.
    if (windows_) {
        windows_->openMainWindow();
    }
}

} // namespace corvane
