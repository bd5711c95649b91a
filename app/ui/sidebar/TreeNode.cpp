#include "app/ui/sidebar/TreeNode.h"

namespace corvane {

std::vector<TreeNode> TreeNode::leaves(const std::vector<MappingRecord>& mappings) {
    std::vector<TreeNode> nodes;
    nodes.reserve(mappings.size());
    for (const MappingRecord& mapping : mappings) {
        nodes.push_back({.id = mapping.id,
                         .path = "/" + mapping.displayName,
                         .name = mapping.displayName,
                         .kind = Kind::smartFolder,
                         .mappingId = mapping.id,
                         .children = {}});
    }
    return nodes;
}

} // namespace corvane
