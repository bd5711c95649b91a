#include "app/state/NotificationSources.h"

#include "app/state/Accounts.h"
#include "app/state/Downloads.h"
#include "app/state/FolderAccessRequest.h"
#include "app/state/OutputFolders.h"
#include "app/state/SignIn.h"
#include "app/state/SmartFolders.h"
#include "app/state/StorageState.h"
#include "app/state/Summaries.h"
#include "app/state/SyncStatus.h"
#include "core/sync/SyncIssues.h"

namespace corvane {

std::vector<SyncIssue> NotificationSources::syncIssues() const {
    if (!owners_.storage.storagePhase().isReady()) {
        return {};
    }
    ById<std::string> summaryErrors;
    for (const auto& [mappingId, error] : owners_.summaries.summarizeErrorByMapping()) {
        if (shouldReportSummarizeError(mappingId)) {
            summaryErrors.emplace(mappingId, error);
        }
    }
    return SyncIssues::build(owners_.accounts.accounts(), owners_.smartFolders.mappings(),
                             owners_.signIn.accountsNeedingReconnect(), accessRequestGroups(),
                             owners_.outputFolders.missingOutputFolderMappingIds(), summaryErrors,
                             owners_.syncStatus.persistentSyncFailureMappingIds());
}

// One group per pending access request, holding its Smart Folders in the request's order.
std::vector<std::vector<std::string>> NotificationSources::accessRequestGroups() const {
    std::vector<std::vector<std::string>> groups;
    for (const auto& request : pendingFolderAccessRequests(
             owners_.smartFolders.mappings(), owners_.outputFolders.outputFolderAccessNeededMappingIds(),
             owners_.outputFolders.outputFolderKeys())) {
        auto& ids = groups.emplace_back();
        for (const auto& mapping : request.mappings) {
            ids.push_back(mapping.id);
        }
    }
    return groups;
}

bool NotificationSources::shouldReportSummarizeError(const std::string& mappingId) const {
    if (owners_.summaries.summarizingMappingIds().contains(mappingId)) {
        return false;
    }
    const auto found = owners_.smartFolders.mapping(mappingId);
    return found && found->summarizePresetId.has_value();
}

std::vector<AppNotification>
NotificationSources::withReachableFixes(std::vector<AppNotification> candidates) const {
    if (owners_.signIn.oauthClientId()) {
        return candidates;
    }
    for (auto& candidate : candidates) {
        if (candidate.action && candidate.action->type == NotificationAction::Type::reconnect) {
            candidate.action = NotificationAction::setUpGoogleClient();
        }
    }
    return candidates;
}

std::unordered_set<NotificationSubject> NotificationSources::busySubjects() const {
    const SyncStatus& syncStatus = owners_.syncStatus;
    IdSet ids = syncStatus.syncingMappingIds();
    ids.insert(syncStatus.writingFilesMappingIds().begin(), syncStatus.writingFilesMappingIds().end());
    const auto& summarizing = owners_.summaries.summarizingMappingIds();
    ids.insert(summarizing.begin(), summarizing.end());
    const auto& evicting = owners_.downloads.evictingMappingIds();
    ids.insert(evicting.begin(), evicting.end());
    const auto& mappings = owners_.smartFolders.mappings();
    for (const auto& mapping : mappings) {
        if (mapping.status == toString(MappingStatus::syncing)) {
            ids.insert(mapping.id);
        }
    }
    std::unordered_set<NotificationSubject> busy;
    for (const auto& id : ids) {
        busy.insert(NotificationSubject::smartFolder(id));
    }
    for (const auto& mapping : mappings) {
        if (ids.contains(mapping.id)) {
            for (const auto& accountId : mapping.accountIds()) {
                busy.insert(NotificationSubject::account(accountId));
            }
        }
    }
    for (const auto& accountId : owners_.accounts.refreshingAccountIds()) {
        busy.insert(NotificationSubject::account(accountId));
    }
    return busy;
}

} // namespace corvane
