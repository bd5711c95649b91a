#pragma once

#include "core/model/Records.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class LaunchStatus;

// One row of an account's label grid: the label and, when mirrored, its Smart Folders by name.
struct LabelGridRow {
    LabelRecord label;
    std::vector<MappingRecord> folders;
};

// What the account pane lists: labels that Smart Folders mirror, then those none mirrors
// (Gmail's hidden system labels left out of the latter). User labels come before system ones.
struct AccountDetailContent {
    std::vector<LabelGridRow> mirrored;
    std::vector<LabelGridRow> unmirrored;
    // The account has no labels at all (an empty grid is not the same).
    bool hasNoLabels = true;

    static AccountDetailContent of(const std::string& accountId, const LaunchStatus& state);
    static AccountDetailContent of(const std::string& accountId, const std::vector<LabelRecord>& labels,
                                   const std::vector<MappingRecord>& mappings);
    static bool isHiddenSystemLabel(const LabelRecord& label);
};

// The identity of one load of label counts: a new key cancels the load in flight.
struct CountsKey {
    std::string accountId;
    std::vector<std::string> labelIds;
    bool isSignedOut = false;

    static CountsKey of(const std::string& accountId, const LaunchStatus& state);
    bool operator==(const CountsKey&) const = default;
};

// "1 conversation", "1,234 conversations"; empty without a count.
QString conversationCountHelp(std::optional<std::int64_t> count);

} // namespace corvane
