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

std::string deniedTitle(const std::string& path) {
    return "Corvane can\u2019t read or write \u201c" + lastComponent(path) +
           "\u201d: check the folder\u2019s permissions";
}

constexpr const char* deniedDetail =
    "Give your user read and write permission on the folder, then try again, or "
    "choose another folder for it.";

// Without a sandbox the folder's permissions alone decide.
bool mayReadAndWrite(const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK | X_OK) == 0;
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
        auto granting =
            state_.workers().run([pool, picked, storedPath = request.path, ids]() -> GrantOutcome {
                const auto decision = FolderAccessGrantDecision::decide(picked, storedPath);
                if (decision.kind == FolderAccessGrantDecision::Kind::wrongFolder) {
                    return WrongFolder{decision.message};
                }
                if (!pool) {
                    throw CorvaneAppError::databaseUnavailable();
                }
                if (!FolderBookmarks::live().isSandboxed() && !mayReadAndWrite(picked.string())) {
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
        state_.postReport(title, detail, subject, fix ? *fix : NotificationAction::retryAccess(ids), key);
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
        report(deniedTitle(request.path), deniedDetail);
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

QCoro::Task<bool> FolderAccessActions::tryAgain(std::vector<std::string> mappingIds) {
    std::optional<FolderAccessRequest> request;
    for (auto& pending : pendingRequests()) {
        const bool holds =
            std::any_of(pending.mappings.begin(), pending.mappings.end(), [&](const MappingRecord& m) {
                return std::find(mappingIds.begin(), mappingIds.end(), m.id) != mappingIds.end();
            });
        if (holds) {
            request = std::move(pending);
            break;
        }
    }
    if (!request) {
        // Nothing waits for access any more: another fix got there first.
        co_return true;
    }
    QPointer<QObject> state(state_.lifetime());
    auto checking = state_.workers().run([path = request->path] { return mayReadAndWrite(path); });
    const bool allowed = co_await std::move(checking);
    if (!state) {
        co_return false;
    }
    if (!allowed) {
        // The report stays as it is: nothing changed.
        AppLog::write(
            LogMessage::of("folder-access: ", request->path, " still denies access; nothing changed"));
        co_return false;
    }
    std::set<std::string> ids;
    for (const auto& mapping : request->mappings) {
        ids.insert(mapping.id);
    }
    AppLog::write(LogMessage::of("folder-access: ", request->path, " allows access again"));
    state_.editOutputFolderAccessNeededMappingIds([&](auto& needing) {
        for (const auto& id : ids) {
            needing.erase(id);
        }
    });
    state_.dismissReport("grant:" + request->path);
    state_.refreshNotifications();
    rewriteTrees(ids);
    co_return true;
}

QCoro::Task<bool> FolderAccessActions::tryAgainPendingRequests() {
    QPointer<QObject> state(state_.lifetime());
    for (const auto& request : pendingRequests()) {
        std::vector<std::string> ids;
        for (const auto& mapping : request.mappings) {
            ids.push_back(mapping.id);
        }
        auto trying = tryAgain(std::move(ids));
        co_await std::move(trying);
        if (!state) {
            co_return false;
        }
    }
    co_return pendingRequests().empty();
}

} // namespace corvane
