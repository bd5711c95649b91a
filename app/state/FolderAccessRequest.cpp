/*
 * Narrows the Smart Folders to those needing access, sorts them by name, then groups them by
 * folder key, so the first one met for a folder decides both the place of its request and the path
 * shown.
 */
#include "app/state/FolderAccessRequest.h"

#include "core/platform/LocalizedComparison.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace corvane {

std::vector<FolderAccessRequest>
pendingFolderAccessRequests(const std::vector<MappingRecord>& mappings,
                            const std::set<std::string>& needingAccess,
                            const std::map<std::string, std::string>& folderKeys) {
    std::vector<MappingRecord> needing;
    for (const auto& mapping : mappings) {
        // The path is dereferenced below, so a Smart Folder without one must be dropped here.
        if (needingAccess.contains(mapping.id) && mapping.outputPath) {
            needing.push_back(mapping);
        }
    }
    const LocalizedComparison comparison;
    std::stable_sort(needing.begin(), needing.end(), [&](const MappingRecord& a, const MappingRecord& b) {
        return comparison.less(a.displayName, b.displayName);
    });
    std::vector<FolderAccessRequest> requests;
    std::map<std::string, std::size_t> byKey;
    for (const auto& mapping : needing) {
        const auto resolved = folderKeys.find(mapping.id);
        const std::string key = resolved != folderKeys.end()
                                    ? resolved->second
                                    : std::filesystem::path(*mapping.outputPath).lexically_normal().string();
        // The value offered is the index a new request would get, and a known key keeps its old
        // one: keys A, B, A yield 0, 1, 0, hence two requests, the first holding two Smart
        // Folders.
        const auto [found, inserted] = byKey.emplace(key, requests.size());
        if (inserted) {
            requests.push_back({*mapping.outputPath, {}});
        }
        requests[found->second].mappings.push_back(mapping);
    }
    return requests;
}

} // namespace corvane
