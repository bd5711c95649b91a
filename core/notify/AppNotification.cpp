/*
 * Supplies notifications with their type names, button titles and default ids, and fills in the
 * mapping list when one is built. The switches have no default label, so a compiler that checks
 * them can point out a newly added value. The return after a switch over action types is reached
 * only by a value outside the enumerators.
 */
#include "core/notify/AppNotification.h"

namespace corvane {

std::string_view toString(NotificationSubject::Type type) {
    switch (type) {
    case NotificationSubject::Type::account:
        return "account";
    case NotificationSubject::Type::smartFolder:
        return "smartFolder";
    case NotificationSubject::Type::app:
        return "app";
    }
    return "app";
}

std::string_view toString(NotificationAction::Type type) {
    switch (type) {
    case NotificationAction::Type::reconnect:
        return "reconnect";
    case NotificationAction::Type::retryAccess:
        return "retryAccess";
    case NotificationAction::Type::locateFolder:
        return "locateFolder";
    case NotificationAction::Type::chooseFolder:
        return "chooseFolder";
    case NotificationAction::Type::editSmartFolder:
        return "editSmartFolder";
    case NotificationAction::Type::summarize:
        return "summarize";
    case NotificationAction::Type::setUpGoogleClient:
        return "setUpGoogleClient";
    case NotificationAction::Type::retryStartUp:
        return "retryStartUp";
    }
    return "setUpGoogleClient";
}

// Titles don't identify an action: locateFolder and chooseFolder share one, as do summarize and
// retryAccess. Use toString to tell them apart.
std::string_view NotificationAction::title() const {
    switch (type) {
    case Type::reconnect:
        return "Reconnect…";
    case Type::locateFolder:
    case Type::chooseFolder:
        return "Choose Folder…";
    case Type::editSmartFolder:
        return "Edit Smart Folder…";
    case Type::summarize:
    case Type::retryAccess:
        return "Try Again";
    case Type::setUpGoogleClient:
        return "Set Up Google Client…";
    case Type::retryStartUp:
        return "Retry";
    }
    return "";
}

// Only a failed access retry offers a second choice, and only for the first mapping: with ids "a"
// and "b", the folder to choose is that of "a". The check for an empty list has to come before
// front().
std::optional<NotificationAction> NotificationAction::alternative() const {
    if (type == Type::retryAccess && !mappingIds.empty()) {
        return chooseFolder(mappingIds.front());
    }
    return std::nullopt;
}

std::string_view toString(AppNotification::Lifetime lifetime) {
    return lifetime == AppNotification::Lifetime::untilResolved ? "untilResolved" : "dismissible";
}

AppNotification::AppNotification(std::string id, std::string title, std::optional<std::string> detail,
                                 NotificationSubject subject, std::optional<NotificationAction> action,
                                 std::chrono::system_clock::time_point date, Lifetime lifetime,
                                 bool needsUser, bool isAccessRequest,
                                 std::optional<std::vector<std::string>> mappingIds,
                                 std::optional<std::string> folderState, bool isRecordedState)
    : id(std::move(id)), title(std::move(title)), detail(std::move(detail)), subject(std::move(subject)),
      action(std::move(action)), date(date), lifetime(lifetime), needsUser(needsUser),
      isAccessRequest(isAccessRequest), folderState(std::move(folderState)),
      isRecordedState(isRecordedState) {
    // An empty list passed in counts as given and is kept; only a missing one falls back to the
    // subject. The parameters share their names with the members and have been moved from by now,
    // hence this->subject.
    if (mappingIds) {
        this->mappingIds = std::move(*mappingIds);
    } else if (this->subject.type == NotificationSubject::Type::smartFolder) {
        this->mappingIds = {this->subject.id};
    }
}

// The same title and subject give the same id. Account "a1" with the title "Sync failed" yields
// "error:account:a1:Sync failed"; for the app as subject, its id is left out and the result is
// "error:Sync failed".
std::string AppNotification::defaultId(std::string_view title, const NotificationSubject& subject) {
    switch (subject.type) {
    case NotificationSubject::Type::account:
        return "error:account:" + subject.id + ":" + std::string(title);
    case NotificationSubject::Type::smartFolder:
        return "error:folder:" + subject.id + ":" + std::string(title);
    case NotificationSubject::Type::app:
        break;
    }
    return "error:" + std::string(title);
}

} // namespace corvane
