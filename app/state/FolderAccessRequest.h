#pragma once

#include "core/model/Records.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// One output folder that Smart Folders need access to again, with the Smart Folders writing there.
struct FolderAccessRequest {
    std::string path;
    std::vector<MappingRecord> mappings;

    const std::string& id() const { return path; }
    bool operator==(const FolderAccessRequest&) const = default;
};

// One request per output folder of the Smart Folders needing access, in Smart Folder name order.
// Folders are told apart by `folderKeys` (resolved on a worker, by Smart Folder id); a folder
// without one by its path as written. Touches no disk.
std::vector<FolderAccessRequest>
pendingFolderAccessRequests(const std::vector<MappingRecord>& mappings,
                            const std::set<std::string>& needingAccess,
                            const std::map<std::string, std::string>& folderKeys);

} // namespace corvane
