/*
 * Holds the accounts, labels, collapsed accounts and counts behind the picker and builds its
 * sections for a query. Sections are filtered, ranked and grouped anew on each call, and nothing
 * of them is stored. Counts come in asynchronously: requestCounts passes labels not yet asked for
 * to fetch, which awaits countSource_, stores the answers in counts_ and emits countsChanged.
 * Showing the picker is left to opener_.
 */
#include "app/ui/editor/LabelPickerModel.h"

#include "app/ui/kit/LabelNames.h"
#include "core/rules/LabelSuggestions.h"

#include <QPointer>

#include <array>
#include <string_view>

namespace corvane {

// The separator keeps pairs apart that would otherwise join to the same text, such as "a" with
// "bc" and "ab" with "c".
std::string LabelPickerModel::labelKey(const std::string& accountId, const std::string& labelId) {
    return accountId + '\x1f' + labelId;
}

bool LabelPickerModel::isHiddenSystemLabel(const LabelRecord& label) {
    static constexpr std::array<std::string_view, 5> hidden{"DRAFT", "SPAM", "TRASH", "UNREAD", "CHAT"};
    // A label of another type stays visible even if its id is in the list.
    if (label.type != "system") {
        return false;
    }
    for (const auto id : hidden) {
        if (label.labelId == id) {
            return true;
        }
    }
    return false;
}

void LabelPickerModel::setLabels(std::vector<LabelRecord> labels) {
    // Equal labels emit nothing, which spares an open picker a new ranking and a reset.
    if (labels == labels_) {
        return;
    }
    labels_ = std::move(labels);
    Q_EMIT labelsChanged();
}

void LabelPickerModel::toggleCollapsed(const std::string& accountId) {
    // erase returns 0 when the account was not collapsed, and then it is added.
    if (!collapsedAccounts_.erase(accountId)) {
        collapsedAccounts_.insert(accountId);
    }
    Q_EMIT collapsedAccountsChanged();
}

std::vector<LabelPickerModel::Section> LabelPickerModel::sections(const std::string& query) const {
    std::vector<LabelRecord> offered;
    offered.reserve(labels_.size());
    for (const auto& label : labels_) {
        if (!isHiddenSystemLabel(label)) {
            offered.push_back(label);
        }
    }
    // The ranking receives the displayed name as well as the stored one, or a single name when
    // they are equal.
    auto ranked = LabelSuggestions::ranked(offered, query, [](const LabelRecord& label) {
        std::string shown = labelDisplayName(label);
        return shown == label.name ? std::vector<std::string>{label.name}
                                   : std::vector<std::string>{std::move(shown), label.name};
    });
    // Each label is copied once for the ranking; the ranked copies move into their sections.
    std::map<std::string, std::vector<LabelRecord>> byAccount;
    // Appending in ranked order keeps the ranking within each account.
    for (auto& label : ranked) {
        auto& group = byAccount[label.accountId];
        group.push_back(std::move(label));
    }
    std::vector<Section> result;
    // Sections follow the order of accounts_, not the rank of their labels. Labels of an account
    // not in accounts_ are dropped.
    for (const auto& account : accounts_) {
        auto group = byAccount.find(account.id);
        if (group == byAccount.end() || group->second.empty()) {
            continue;
        }
        // The title depends on the number of accounts, not of sections: with two accounts it
        // appears even if only one has matches.
        result.push_back({account.id, accounts_.size() >= 2 ? std::optional(account.email) : std::nullopt,
                          std::move(group->second)});
    }
    return result;
}

std::vector<LabelRecord> LabelPickerModel::shownLabels(const Section& section,
                                                       const std::string& query) const {
    return showsLabels(section, query) ? section.labels : std::vector<LabelRecord>{};
}

bool LabelPickerModel::showsLabels(const Section& section, const std::string& query) const {
    // An untitled section has no header to open it again, so it lists its labels even if its
    // account is marked collapsed.
    return !(section.title && query.empty() && collapsedAccounts_.contains(section.accountId));
}

std::optional<std::int64_t> LabelPickerModel::count(const std::string& accountId,
                                                    const std::string& labelId) const {
    const auto found = counts_.find(labelKey(accountId, labelId));
    return found == counts_.end() ? std::nullopt : std::optional(found->second);
}

void LabelPickerModel::requestCounts(const std::vector<std::pair<std::string, std::string>>& labels) {
    if (!countSource_) {
        return;
    }
    std::map<std::string, std::vector<std::string>> fresh;
    for (const auto& [accountId, labelId] : labels) {
        // Marked before the fetch starts, so a repeated request is skipped both while the answer
        // is pending and after it has arrived.
        if (requestedCounts_.insert(labelKey(accountId, labelId)).second) {
            fresh[accountId].push_back(labelId);
        }
    }
    for (auto& [accountId, labelIds] : fresh) {
        // The task is not kept and the coroutine runs on alone, which is why fetch takes its
        // arguments by value.
        fetch(accountId, std::move(labelIds));
    }
}

QCoro::Task<> LabelPickerModel::fetch(std::string accountId, std::vector<std::string> labelIds) {
    QPointer<LabelPickerModel> self(this);
    std::map<std::string, std::int64_t> answer;
    try {
        auto task = countSource_(accountId, labelIds);
        answer = co_await std::move(task);
    } catch (...) {
        // Counted as no answer: every label is asked for again next time.
    }
    // The model may be destroyed during the wait, so no member is touched before this check.
    if (!self) {
        co_return;
    }
    // Goes through the labels asked for, not the answer: of three labels with two answered, two
    // are stored and the third may be requested again.
    for (const auto& labelId : labelIds) {
        const auto key = labelKey(accountId, labelId);
        if (const auto found = answer.find(labelId); found != answer.end()) {
            counts_[key] = found->second;
        } else {
            requestedCounts_.erase(key);
        }
    }
    if (!answer.empty()) {
        Q_EMIT countsChanged();
    }
}

void LabelPickerModel::open(QWidget* anchor, const std::optional<RuleDraftLabel>& current,
                            std::function<void(const LabelRecord&)> onPick, std::function<void()> onClosed) {
    // With no opener the picker counts as closed at once, so the caller still gets its onClosed.
    if (!opener_) {
        if (onClosed) {
            onClosed();
        }
        return;
    }
    opener_(anchor, *this, current, std::move(onPick), std::move(onClosed));
}

} // namespace corvane
