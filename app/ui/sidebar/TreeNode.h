#pragma once

#include "core/model/Records.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A node of the Smart Folder tree that the sidebar lists. The tree is flat: one leaf per
// Smart Folder; containers exist only as a kind that selections and panes may name.
struct TreeNode {
    enum class Kind { container, smartFolder };

    std::string id;
    std::string path;
    std::string name;
    Kind kind = Kind::smartFolder;
    std::optional<std::string> mappingId;
    std::vector<TreeNode> children;

    // One leaf per Smart Folder, in the given order; the path is "/" and the name, as it is.
    static std::vector<TreeNode> leaves(const std::vector<MappingRecord>& mappings);

    bool operator==(const TreeNode&) const = default;
};

} // namespace corvane
