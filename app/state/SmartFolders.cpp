#include "app/state/SmartFolders.h"

#include "core/model/MappingRule.h"
#include "core/platform/LocalizedComparison.h"

#include <algorithm>

namespace corvane {

std::optional<MappingRecord> SmartFolders::mapping(const std::string& id) const {
    const auto found = std::find_if(mappings_.begin(), mappings_.end(),
                                    [&](const MappingRecord& candidate) { return candidate.id == id; });
    if (found == mappings_.end()) {
        return std::nullopt;
    }
    return *found;
}

std::vector<MappingRecord> SmartFolders::smartFoldersUsing(const LabelRecord& label) const {
    std::vector<MappingRecord> using_;
    for (const auto& mapping : mappings_) {
        const auto ids = MappingRule::labelIds(mapping, label.accountId);
        if (std::find(ids.begin(), ids.end(), label.labelId) != ids.end()) {
            using_.push_back(mapping);
        }
    }
    const LocalizedComparison comparison;
    std::stable_sort(using_.begin(), using_.end(), [&](const MappingRecord& a, const MappingRecord& b) {
        return comparison.less(a.displayName, b.displayName);
    });
    return using_;
}

} // namespace corvane
