#include "app/actions/FolderAccessActions.h"

#include "app/state/AppSettings.h"
#include "app/state/SyncController.h"
#include "app/state/UserActionState.h"
#include "app/state/WorkerPool.h"
#include "core/notify/AppLog.h"

#include <QPointer>

#include <unistd.h>

#include <algorithm>

namespace corvane {

namespace {

// Without a sandbox the folder's permissions alone decide.
bool mayReadAndWrite(const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK | X_OK) == 0;
}

} // namespace

void FolderAccessActions::offerWalkthroughIfNeeded() {
    if (state_.folderAccess.outputFolderAccessNeededMappingIds().empty()) {
        return;
    }
    if (state_.settings.didOfferFolderAccessWalkthrough()) {
        return;
    }
    state_.settings.setDidOfferFolderAccessWalkthrough(true);
    state_.folderAccess.setShowFolderAccessWalkthrough(true);
}

std::vector<FolderAccessRequest> FolderAccessActions::pendingRequests() const {
    return pendingFolderAccessRequests(state_.smartFolders.mappings(),
                                       state_.folderAccess.outputFolderAccessNeededMappingIds(),
                                       state_.folderAccess.outputFolderKeys());
}

void FolderAccessActions::rewriteTrees(const std::set<std::string>& mappingIds) {
    std::vector<MappingRecord> mappings;
    for (const auto& mapping : state_.smartFolders.mappings()) {
        if (mappingIds.contains(mapping.id)) {
            mappings.push_back(mapping);
        }
    }
    state_.reload.sync().treeWrites().syncTrees(std::move(mappings), true);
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
    QPointer<QObject> state(state_.lifetime);
    auto checking = state_.workers.run([path = request->path] { return mayReadAndWrite(path); });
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
    state_.folderAccess.editOutputFolderAccessNeededMappingIds([&](auto& needing) {
        for (const auto& id : ids) {
            needing.erase(id);
        }
    });
    state_.notifications.refreshNotifications();
    rewriteTrees(ids);
    co_return true;
}

QCoro::Task<bool> FolderAccessActions::tryAgainPendingRequests() {
    QPointer<QObject> state(state_.lifetime);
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
