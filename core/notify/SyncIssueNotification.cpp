/*
 * Builds an issue's entry field by field. The fields common to all kinds come first, then the
 * switch adds what depends on the kind. The account and access cases return early, while the
 * single-folder kinds break out to a shared ending that sets subject and folder list. Fields left
 * unassigned keep the defaults of AppNotification.
 */
#include "core/notify/SyncIssueNotification.h"

namespace corvane {

AppNotification syncIssueNotification(const SyncIssue& issue, std::chrono::system_clock::time_point since) {
    using Type = SyncIssue::Kind::Type;
    const SyncIssue::Kind& kind = issue.kind;
    AppNotification entry;
    entry.id = kind.id();
    entry.title = issue.title;
    entry.detail = issue.detail;
    entry.date = since;
    entry.lifetime = AppNotification::Lifetime::untilResolved;
    switch (kind.type) {
    case Type::signInAgain:
        entry.subject = NotificationSubject::account(kind.accountId);
        entry.action = NotificationAction::reconnect(kind.accountId);
        entry.needsUser = true;
        entry.folderState = "Signed out";
        entry.isRecordedState = true;
        // Returning here keeps the account subject; the shared ending would replace it with a
        // Smart Folder of empty identifier, as this kind sets no mappingId.
        return entry;
    case Type::needsAccess:
        // The group may be empty, and then the entry is about the application.
        entry.subject = kind.mappingIds.empty() ? NotificationSubject::app()
                                                : NotificationSubject::smartFolder(kind.mappingIds.front());
        entry.action = NotificationAction::grantAccess(kind.mappingIds);
        entry.needsUser = true;
        entry.isAccessRequest = true;
        entry.mappingIds = kind.mappingIds;
        entry.folderState = "Needs access";
        return entry;
    case Type::folderMissing:
        entry.action = NotificationAction::locateFolder(kind.mappingId);
        entry.needsUser = true;
        entry.folderState = "Folder missing";
        break;
    case Type::labelGone:
        entry.action = NotificationAction::editSmartFolder(kind.mappingId);
        entry.folderState = "Label gone";
        break;
    // No action is assigned, so this entry offers no fix of its own kind.
    case Type::syncFailed:
        entry.folderState = "Couldn’t sync";
        break;
    case Type::noFolder:
        entry.action = NotificationAction::editSmartFolder(kind.mappingId);
        entry.folderState = "No folder";
        break;
    case Type::summariesFailed:
        entry.action = NotificationAction::summarize(kind.mappingId);
        entry.folderState = "Couldn’t summarise";
        break;
    }
    entry.subject = NotificationSubject::smartFolder(kind.mappingId);
    entry.mappingIds = {kind.mappingId};
    return entry;
}

} // namespace corvane
