/*
 * Derives from an issue's kind all that its notification needs: label, fix, subject, folders and
 * flags. notification gathers these answers into one entry, so a change in any of them reaches the
 * list through it. A new kind needs a case in folderState and action, which otherwise fall through
 * to the returns after their switches.
 */
#include "core/notify/SyncIssue.h"

namespace corvane {

using Type = SyncIssue::Kind::Type;

// The results are string literals, so the view stays valid after the issue is gone.
std::string_view SyncIssue::folderState() const {
    switch (kind.type) {
    case Type::signInAgain:
        return "Signed out";
    case Type::needsAccess:
        return "Needs access";
    case Type::folderMissing:
        return "Folder missing";
    case Type::labelGone:
        return "Label gone";
    case Type::syncFailed:
        return "Couldn’t sync";
    case Type::noFolder:
        return "No folder";
    case Type::summariesFailed:
        return "Couldn’t summarise";
    }
    return "Couldn’t sync";
}

std::optional<NotificationAction> SyncIssue::action() const {
    switch (kind.type) {
    case Type::signInAgain:
        return NotificationAction::reconnect(kind.accountId);
    case Type::needsAccess:
        // No sandbox here: only the folder's permissions deny access, and a grant would change
        // nothing. Mending them and trying again, or another folder, does.
        return NotificationAction::retryAccess(kind.mappingIds);
    case Type::folderMissing:
        return NotificationAction::locateFolder(kind.mappingId);
    case Type::labelGone:
    case Type::noFolder:
        return NotificationAction::editSmartFolder(kind.mappingId);
    case Type::syncFailed:
        return std::nullopt;
    case Type::summariesFailed:
        return NotificationAction::summarize(kind.mappingId);
    }
    return std::nullopt;
}

NotificationSubject SyncIssue::subject() const {
    if (kind.type == Type::signInAgain) {
        return NotificationSubject::account(kind.accountId);
    }
    // An access issue for folders "a" and "b" has "a" as its subject, though mappingIds gives
    // both; with no folders it falls back to the application.
    if (const auto first = mappingId()) {
        return NotificationSubject::smartFolder(*first);
    }
    return NotificationSubject::app();
}

std::optional<std::string> SyncIssue::mappingId() const {
    switch (kind.type) {
    case Type::signInAgain:
        return std::nullopt;
    case Type::needsAccess:
        // The emptiness test must come first, since front() on an empty vector is undefined.
        return kind.mappingIds.empty() ? std::nullopt : std::optional<std::string>(kind.mappingIds.front());
    // Any kind not named above is taken to concern a single folder, so a new kind without one
    // needs its own case here and in mappingIds.
    default:
        return kind.mappingId;
    }
}

std::vector<std::string> SyncIssue::mappingIds() const {
    switch (kind.type) {
    case Type::signInAgain:
        return {};
    case Type::needsAccess:
        return kind.mappingIds;
    default:
        return {kind.mappingId};
    }
}

bool SyncIssue::blocksSyncing() const {
    return kind.type == Type::signInAgain || kind.type == Type::needsAccess ||
           kind.type == Type::folderMissing;
}

// The arguments go by position, and blocksSyncing() and isAccessRequest() are neighbouring
// booleans: swapping them would still compile.
AppNotification SyncIssue::notification(std::chrono::system_clock::time_point since) const {
    return AppNotification(id(), title, detail, subject(), action(), since,
                           AppNotification::Lifetime::untilResolved, blocksSyncing(), isAccessRequest(),
                           mappingIds(), std::string(folderState()), isRecordedState());
}

} // namespace corvane
