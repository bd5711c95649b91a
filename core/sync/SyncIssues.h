#pragma once

#include "core/model/Records.h"
#include "core/notify/SyncIssue.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// Derives the ordered list of lasting problems from the current state; pure and rebuilt on
// every change, so nothing about issues is ever stored.
struct SyncIssues {
    static std::vector<SyncIssue> build(const std::vector<AccountRecord>& accounts,
                                        const std::vector<MappingRecord>& mappings,
                                        const std::set<std::string>& accountsNeedingReconnect,
                                        const std::vector<std::vector<std::string>>& accessGroups,
                                        const std::set<std::string>& missingOutputFolderMappingIds,
                                        const std::map<std::string, std::string>& summaryErrors,
                                        const std::optional<std::set<std::string>>& persistentSyncFailures);
};

} // namespace corvane
