#pragma once

#include <string>
#include <vector>

namespace corvane {

// What one write of a Smart Folder's output folder did. Paths are relative to the output folder.
struct TreeSyncReport {
    // Files written (new, changed or restored), sorted.
    std::vector<std::string> written;
    // Owned files removed, sorted.
    std::vector<std::string> pruned;
    // Visible regular files without a manifest row, sorted.
    std::vector<std::string> drift;
    // Owned files found changed or missing on disk, sorted, each once.
    std::vector<std::string> modified;
    // "stem: description" per failed message (and "path: description" per file problem), in
    // the order results were merged.
    std::vector<std::string> errors;
    // Owned files found as cloud placeholders, sorted, each once.
    std::vector<std::string> cloudOnly;

    bool operator==(const TreeSyncReport&) const = default;
};

} // namespace corvane
