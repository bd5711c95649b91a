#include "app/actions/FolderAccessActions.h"

#include "app/actions/FolderPanels.h"
#include "app/state/AppSettings.h"
#include "app/state/ErrorText.h"
#include "app/state/SyncController.h"
#include "app/state/UserActionState.h"
#include "app/state/WorkerPool.h"
#include "core/notify/AppLog.h"
#include "core/notify/CorvaneAppError.h"
#include "core/notify/LogRedaction.h"
#include "core/storage/MappingRepository.h"
#include "core/tree/FolderBookmarks.h"
#include "core/tree/OutputFolderValidator.h"

#include <QPointer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <variant>

namespace corvane {

namespace {

std::string lastComponent(const std::string& path) {
    std::filesystem::path folder(path);
    if (folder.has_filename()) {
        return folder.filename().string();
    }
    return folder.parent_path().filename().string();
}

struct WrongFolder {
    std::string message;
};
struct Saved {};
// Without a sandbox a folder needs access only because its permissions deny Corvane; storing its
// path again would change nothing.
struct StillDenied {};
using GrantOutcome = std::variant<WrongFolder, Saved, StillDenied>;

} // namespace

void FolderAccessActions::offerWalkthroughIfNeeded() {
    if (state_.outputFolderAccessNeededMappingIds().empty()) {
        return;
    }
    if (state_.settings().didOfferFolderAccessWalkthrough()) {
        return;
    }
    state_.settings().setDidOfferFolderAccessWalkthrough(true);
    state_.setShowFolderAccessWalkthrough(true);
}

std::vector<FolderAccessRequest> FolderAccessActions::pendingRequests() const {
    return pendingFolderAccessRequests(state_.mappings(), state_.outputFolderAccessNeededMappingIds(),
                                       state_.outputFolderKeys());
}

QCoro::Task<bool> FolderAccessActions::grant(FolderAccessRequest request, std::filesystem::path picked,
                                             bool writeTrees) {
    std::vector<std::string> ids;
    for (const auto& mapping : request.mappings) {
        ids.push_back(mapping.id);
    }
    const std::set<std::string> idSet(ids.begin(), ids.end());
    const auto database = state_.database();
    std::shared_ptr<DatabasePool> pool = database ? database->dbPool() : nullptr;

    state_.editOutputFolderAccessNeededMappingIds([&](auto& needing) {
        for (const auto& id : ids) {
            needing.erase(id);
        }
    });
    for (const auto& notification : state_.notificationSettler().settled()) {
        const bool concerns = std::any_of(notification.mappingIds.begin(), notification.mappingIds.end(),
                                          [&](const std::string& id) { return idSet.contains(id); });
        if (notification.isAccessRequest && concerns) {
            state_.notificationSettler().forget(notification.id);
        }
    }
    state_.refreshNotifications();

    const auto started = std::chrono::steady_clock::now();
    QPointer<QObject> state(state_.lifetime());
    std::exception_ptr error;
    GrantOutcome outcome = Saved{};
    try {
        auto granting = state_.workers().run([pool, picked, storedPath = request.path,
                                              ids]() -> GrantOutcome {
            const auto decision = FolderAccessGrantDecision::decide(picked, storedPath);
            if (decision.kind == FolderAccessGrantDecision::Kind::wrongFolder) {
                return WrongFolder{decision.message};
            }
            if (!pool) {
                throw CorvaneAppError::databaseUnavailable();
            }
            if (!FolderBookmarks::live().isSandboxed() && ::access(picked.c_str(), R_OK | W_OK | X_OK) != 0) {
                return StillDenied{};
            }
            const auto bookmark = FolderBookmarks::live().create(picked);
            if (!bookmark) {
                throw CorvaneError("Corvane couldn\u2019t remember the folder \u201c" +
                                   picked.filename().string() + "\u201d. Choose it again.");
            }
            const MappingRepository repository(pool);
            for (const auto& id : ids) {
                repository.updateOutputBookmark(id, *bookmark);
            }
            return Saved{};
        });
        outcome = co_await std::move(granting);
    } catch (...) {
        error = std::current_exception();
    }
    if (!state) {
        co_return false;
    }
    const std::string key = "grant:" + request.path;
    const auto report = [&](const std::string& title, const std::string& detail,
                            std::optional<NotificationAction> fix = std::nullopt) {
        state_.editOutputFolderAccessNeededMappingIds(
            [&](auto& needing) { needing.insert(ids.begin(), ids.end()); });
        const auto subject = request.mappings.empty()
                                 ? NotificationSubject::app()
                                 : NotificationSubject::smartFolder(request.mappings.front().id);
        state_.postReport(title, detail, subject, fix ? *fix : NotificationAction::grantAccess(ids), key);
    };
    if (error) {
        AppLog::write(LogMessage::of("folder-access: granting ", request.path, " failed: ", logError(error)));
        report("Couldn\u2019t get access to \u201c" + lastComponent(request.path) + "\u201d",
               errorDescription(error));
        co_return false;
    }
    if (std::holds_alternative<StillDenied>(outcome)) {
        AppLog::write(
            LogMessage::of("folder-access: ", request.path, " still denies access; nothing changed"));
        report("Corvane can\u2019t read or write \u201c" + lastComponent(request.path) +
                   "\u201d: check the folder\u2019s permissions",
               "Give your user read and write permission on the folder and grant access again, or "
               "choose another folder for it.",
               request.mappings.empty()
                   ? std::nullopt
                   : std::optional(NotificationAction::chooseFolder(request.mappings.front().id)));
        co_return false;
    }
    if (const auto* wrong = std::get_if<WrongFolder>(&outcome)) {
        AppLog::write(LogMessage::of("folder-access: picked ", picked, " instead of ", request.path,
                                     "; nothing changed"));
        report("That\u2019s a different folder", wrong->message);
        co_return false;
    }
    std::string folders;
    for (const auto& mapping : request.mappings) {
        folders += (folders.empty() ? "" : ", ") + LogRedaction::folder(mapping);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    AppLog::write(LogMessage::of("folder-access: granted ", request.path, " for ", folders, " (saved in ",
                                 std::string(seconds), "s)"));
    state_.dismissReport(key);
    if (writeTrees) {
        rewriteTrees(idSet);
    }
    co_return true;
}

void FolderAccessActions::rewriteTrees(const std::set<std::string>& mappingIds) {
    std::vector<MappingRecord> mappings;
    for (const auto& mapping : state_.mappings()) {
        if (mappingIds.contains(mapping.id)) {
            mappings.push_back(mapping);
        }
    }
    state_.sync().syncTrees(std::move(mappings), true);
}

QCoro::Task<> FolderAccessActions::grantPendingRequests() {
    QPointer<QObject> state(state_.lifetime());
    std::set<std::string> granted;
    for (auto& request : pendingRequests()) {
        auto asking = FolderPanels::chooseFolderToGrant(state_, request);
        const auto picked = co_await std::move(asking);
        if (!state) {
            co_return;
        }
        if (!picked) {
            break;
        }
        auto granting = grant(request, *picked, false);
        if (co_await std::move(granting)) {
            for (const auto& mapping : request.mappings) {
                granted.insert(mapping.id);
            }
        }
        if (!state) {
            co_return;
        }
    }
    if (!granted.empty()) {
        rewriteTrees(granted);
    }
}

} // namespace corvane
