#include "app/ui/sidebar/AccountDetailContent.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/sidebar/MappingOrder.h"
#include "core/model/MappingRule.h"

#include <QLocale>
#include <QObject>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace corvane {

namespace {

// The account's labels, user labels first, each group in stored order.
std::vector<LabelRecord> userThenSystem(const std::vector<LabelRecord>& labels) {
    std::vector<LabelRecord> ordered = labels;
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const LabelRecord& label) { return label.type != "system"; });
    return ordered;
}

const std::vector<LabelRecord>& labelsOf(const std::string& accountId, const LaunchStatus& state) {
    static const std::vector<LabelRecord> none;
    const auto found = state.accounts().labelsByAccount().find(accountId);
    return found == state.accounts().labelsByAccount().end() ? none : found->second;
}

} // namespace

bool AccountDetailContent::isHiddenSystemLabel(const LabelRecord& label) {
    static constexpr std::array<std::string_view, 5> hidden{"DRAFT", "SPAM", "TRASH", "UNREAD", "CHAT"};
    return label.type == "system" && std::find(hidden.begin(), hidden.end(), label.labelId) != hidden.end();
}

AccountDetailContent AccountDetailContent::of(const std::string& accountId, const LaunchStatus& state) {
    return of(accountId, labelsOf(accountId, state), state.smartFolders().mappings());
}

AccountDetailContent AccountDetailContent::of(const std::string& accountId,
                                              const std::vector<LabelRecord>& labels,
                                              const std::vector<MappingRecord>& mappings) {
    AccountDetailContent content;
    content.hasNoLabels = labels.empty();
    // Each rule is read once: label id → the Smart Folders naming it for this account, by name.
    std::unordered_map<std::string, std::vector<MappingRecord>> foldersByLabel;
    for (const MappingRecord& mapping : sortedByName(mappings)) {
        for (const std::string& labelId : MappingRule::labelIds(mapping, accountId)) {
            foldersByLabel[labelId].push_back(mapping);
        }
    }
    for (const LabelRecord& label : userThenSystem(labels)) {
        const auto found = foldersByLabel.find(label.labelId);
        if (found != foldersByLabel.end()) {
            content.mirrored.push_back({label, found->second});
        } else if (!isHiddenSystemLabel(label)) {
            content.unmirrored.push_back({label, {}});
        }
    }
    return content;
}

CountsKey CountsKey::of(const std::string& accountId, const LaunchStatus& state) {
    CountsKey key{accountId, {}, state.signIn().accountsNeedingReconnect().contains(accountId)};
    for (const LabelRecord& label : userThenSystem(labelsOf(accountId, state))) {
        key.labelIds.push_back(label.labelId);
    }
    return key;
}

QString conversationCountHelp(std::optional<std::int64_t> count) {
    if (!count) {
        return {};
    }
    if (*count == 1) {
        return QObject::tr("1 conversation");
    }
    return QObject::tr("%1 conversations").arg(QLocale().toString(static_cast<qlonglong>(*count)));
}

} // namespace corvane
