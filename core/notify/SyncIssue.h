#pragma once

#include "core/notify/AppNotification.h"
#include "core/notify/NotificationAction.h"
#include "core/notify/NotificationSubject.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A lasting problem of the sync state that only the user can fix. Issues are never stored:
// they are rebuilt from the current state and identified by `id`.
struct SyncIssue {
    // The kind of problem with its payload; only the payload of the kind's type is set.
    struct Kind {
        enum class Type {
            signInAgain,
            needsAccess,
            folderMissing,
            labelGone,
            syncFailed,
            noFolder,
            summariesFailed
        };

        Type type = Type::syncFailed;
        std::string accountId;               // signInAgain
        std::vector<std::string> mappingIds; // needsAccess, in order
        std::string mappingId;               // the five single-folder kinds

        static Kind signInAgain(std::string accountId) {
            return {Type::signInAgain, std::move(accountId), {}, {}};
        }
        static Kind needsAccess(std::vector<std::string> mappingIds) {
            return {Type::needsAccess, {}, std::move(mappingIds), {}};
        }
        static Kind folderMissing(std::string mappingId) {
            return {Type::folderMissing, {}, {}, std::move(mappingId)};
        }
        static Kind labelGone(std::string mappingId) {
            return {Type::labelGone, {}, {}, std::move(mappingId)};
        }
        static Kind syncFailed(std::string mappingId) {
            return {Type::syncFailed, {}, {}, std::move(mappingId)};
        }
        static Kind noFolder(std::string mappingId) { return {Type::noFolder, {}, {}, std::move(mappingId)}; }
        static Kind summariesFailed(std::string mappingId) {
            return {Type::summariesFailed, {}, {}, std::move(mappingId)};
        }

        // Stable while the same problem persists: "account:", "access:" (ids joined with ","),
        // "missing:", "label:", "sync:", "no-folder:" or "summaries:" and the identifier.
        std::string id() const {
            switch (type) {
            case Type::signInAgain:
                return "account:" + accountId;
            case Type::needsAccess: {
                std::string joined = "access:";
                for (std::size_t i = 0; i < mappingIds.size(); ++i) {
                    if (i > 0)
                        joined += ',';
                    joined += mappingIds[i];
                }
                return joined;
            }
            case Type::folderMissing:
                return "missing:" + mappingId;
            case Type::labelGone:
                return "label:" + mappingId;
            case Type::syncFailed:
                return "sync:" + mappingId;
            case Type::noFolder:
                return "no-folder:" + mappingId;
            case Type::summariesFailed:
                return "summaries:" + mappingId;
            }
            return mappingId;
        }

        bool operator==(const Kind&) const = default;
    };

    Kind kind;
    std::string title;
    std::optional<std::string> detail;

    std::string id() const { return kind.id(); }

    // The rest follows from the kind alone.

    // A short label of the state, carried by the notification.
    std::string_view folderState() const;
    // The fix; a syncFailed issue has none.
    std::optional<NotificationAction> action() const;
    // The account, the (first) Smart Folder, or the application for an empty access group.
    NotificationSubject subject() const;
    // The (first) Smart Folder; none for signInAgain and an empty access group.
    std::optional<std::string> mappingId() const;
    // The Smart Folders concerned; empty for signInAgain.
    std::vector<std::string> mappingIds() const;
    // signInAgain, needsAccess and folderMissing stop syncing until the user acts.
    bool blocksSyncing() const;
    bool isAccessRequest() const { return kind.type == Kind::Type::needsAccess; }
    // Mirrors the signed-out state recorded in the store, so it shows and goes without delays.
    bool isRecordedState() const { return kind.type == Kind::Type::signInAgain; }

    // The issue's notification, dated `since` (when the issue was first seen).
    AppNotification notification(std::chrono::system_clock::time_point since) const;

    bool operator==(const SyncIssue&) const = default;
};

} // namespace corvane
