// The notification pipeline of the application state: sync issues and recorded errors through
// the centre, the fix adjustment and the settler into the published list, then the desktop's
// notifications; and what the user does with an entry.
#include "app/state/FolderAccessRequest.h"
#include "app/state/LaunchStatus.h"
#include "app/state/MainWindows.h"
#include "app/state/SummarizationController.h"
#include "app/state/SystemNotifications.h"
#include "app/state/WindowNavigation.h"
#include "core/sync/SyncIssues.h"

#include <algorithm>

namespace corvane {

void LaunchStatus::attachWindows(MainWindows* windows, WindowNavigation* navigation) {
    windows_ = windows;
    navigation_ = navigation;
}

void LaunchStatus::refreshNotifications() {
    const std::vector<SyncIssue> issues = currentSyncIssues();
    NotificationCentre centre = notificationCentre_;
    centre.track(issues, clock().now());
    setNotificationCentre(centre);
    auto candidates = redirectReconnectFixes(centre.notifications(issues, clock().now()));
    notificationSettler_.update(candidates, busyNotificationSubjects(), clock().now());
    publishSettledNotifications();
}

std::vector<SyncIssue> LaunchStatus::currentSyncIssues() const {
    if (!storage_.storagePhase().isReady()) {
        return {};
    }
    ById<std::string> summaryErrors;
    for (const auto& [mappingId, error] : summaries_.summarizeErrorByMapping()) {
        if (shouldReportSummarizeError(mappingId)) {
            summaryErrors.emplace(mappingId, error);
        }
    }
    return SyncIssues::build(accounts_.accounts(), smartFolders_.mappings(),
                             signIn_.accountsNeedingReconnect(), accessRequestGroups(),
                             outputFolders_.missingOutputFolderMappingIds(), summaryErrors,
                             syncStatus_.persistentSyncFailureMappingIds());
}

// One group per pending access request, holding its Smart Folders in the request's order.
std::vector<std::vector<std::string>> LaunchStatus::accessRequestGroups() const {
    std::vector<std::vector<std::string>> groups;
    for (const auto& request : pendingFolderAccessRequests(
             smartFolders_.mappings(), outputFolders_.outputFolderAccessNeededMappingIds(),
             outputFolders_.outputFolderKeys())) {
        auto& ids = groups.emplace_back();
        for (const auto& mapping : request.mappings) {
            ids.push_back(mapping.id);
        }
    }
    return groups;
}

bool LaunchStatus::shouldReportSummarizeError(const std::string& mappingId) const {
    if (summaries_.summarizingMappingIds().contains(mappingId)) {
        return false;
    }
    const auto found = smartFolders_.mapping(mappingId);
    return found && found->summarizePresetId.has_value();
}

std::vector<AppNotification>
LaunchStatus::redirectReconnectFixes(std::vector<AppNotification> candidates) const {
    if (signIn_.oauthClientId()) {
        return candidates;
    }
    for (auto& candidate : candidates) {
        if (candidate.action && candidate.action->type == NotificationAction::Type::reconnect) {
            candidate.action = NotificationAction::setUpGoogleClient();
        }
    }
    return candidates;
}

std::unordered_set<NotificationSubject> LaunchStatus::busyNotificationSubjects() const {
    IdSet ids = syncStatus_.syncingMappingIds();
    ids.insert(syncStatus_.writingFilesMappingIds().begin(), syncStatus_.writingFilesMappingIds().end());
    ids.insert(summaries_.summarizingMappingIds().begin(), summaries_.summarizingMappingIds().end());
    ids.insert(downloads_.evictingMappingIds().begin(), downloads_.evictingMappingIds().end());
    for (const auto& mapping : smartFolders_.mappings()) {
        if (mapping.status == toString(MappingStatus::syncing)) {
            ids.insert(mapping.id);
        }
    }
    std::unordered_set<NotificationSubject> busy;
    for (const auto& id : ids) {
        busy.insert(NotificationSubject::smartFolder(id));
    }
    for (const auto& mapping : smartFolders_.mappings()) {
        if (ids.contains(mapping.id)) {
            for (const auto& accountId : mapping.accountIds()) {
                busy.insert(NotificationSubject::account(accountId));
            }
        }
    }
    for (const auto& accountId : accounts_.refreshingAccountIds()) {
        busy.insert(NotificationSubject::account(accountId));
    }
    return busy;
}

void LaunchStatus::publishSettledNotifications() {
    setNotifications(notificationSettler_.settled());
    scheduleNotificationSettleTimer(notificationSettler_.nextDeadline());
    if (systemNotifications_) {
        systemNotifications_->sync(notifications_);
    }
}

void LaunchStatus::scheduleNotificationSettleTimer(std::optional<TimePoint> deadline) {
    if (!notificationSettleTimer_) {
        notificationSettleTimer_ = new QTimer(this);
        notificationSettleTimer_->setSingleShot(true);
        notificationSettleTimer_->setTimerType(Qt::PreciseTimer);
        connect(notificationSettleTimer_, &QTimer::timeout, this, &LaunchStatus::refreshNotifications);
    }
    notificationSettleTimer_->stop();
    if (!deadline) {
        return;
    }
    const auto wait = std::max<std::chrono::milliseconds>(
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock().now()),
        std::chrono::milliseconds(50));
    notificationSettleTimer_->start(wait);
}

void LaunchStatus::activateNotification(const AppNotification& notification) {
    if (!notification.action) {
        showNotificationSubject(notification.subject);
        return;
    }
    if (notification.action->type == NotificationAction::Type::summarize && notification.isDismissible()) {
        dismissNotification(notification);
    }
    performFix(*notification.action);
}

void LaunchStatus::dismissNotification(const AppNotification& notification) {
    editNotificationCentre([&](NotificationCentre& centre) { centre.dismiss(notification.id); });
    notificationSettler_.forget(notification.id);
    publishSettledNotifications();
}

void LaunchStatus::clearNotificationErrors() {
    editNotificationCentre([](NotificationCentre& centre) { centre.dismissAll(); });
    notificationSettler_.forgetErrors();
    publishSettledNotifications();
}

void LaunchStatus::withdrawAccessRequests(const IdSet& mappingIds) {
    const auto settled = notificationSettler_.settled();
    for (const auto& entry : settled) {
        if (entry.isAccessRequest &&
            std::any_of(entry.mappingIds.begin(), entry.mappingIds.end(),
                        [&](const std::string& id) { return mappingIds.contains(id); })) {
            notificationSettler_.forget(entry.id);
        }
    }
    refreshNotifications();
}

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

void LaunchStatus::performFix(const NotificationAction& fix) {
    switch (fix.type) {
    case NotificationAction::Type::retryStartUp:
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
