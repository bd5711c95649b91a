#pragma once

#include "app/ui/rules/RuleLabelPicker.h"

#ifndef Q_MOC_RUN
#include "core/model/Records.h"
#endif

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// The labels, counts and collapsed accounts behind the label picker of one Smart Folder
// editor. QtCore only: the popover itself is opened through `setOpener`.
class LabelPickerModel final : public RuleLabelPicker {
    Q_OBJECT
public:
    struct Section {
        std::string accountId;
        std::optional<std::string> title; // the address, only with two or more accounts
        std::vector<LabelRecord> labels;
        bool operator==(const Section&) const = default;
    };

    // Fetches the thread counts of labels of one account; labels Gmail could not count are left
    // out. Runs off the GUI thread through the task it returns.
    using CountSource = std::function<QCoro::Task<std::map<std::string, std::int64_t>>(
        std::string accountId, std::vector<std::string> labelIds)>;
    using Opener = std::function<void(
        QWidget* anchor, LabelPickerModel& model, const std::optional<RuleDraftLabel>& current,
        std::function<void(const LabelRecord&)> onPick, std::function<void()> onClosed)>;

    using RuleLabelPicker::RuleLabelPicker;

    // The account id, U+001F and the Gmail label id.
    static std::string labelKey(const std::string& accountId, const std::string& labelId);
    static std::string labelKey(const LabelRecord& label) { return labelKey(label.accountId, label.labelId); }
    // Gmail's own labels that no rule may use.
    static bool isHiddenSystemLabel(const LabelRecord& label);

    const std::vector<LabelRecord>& labels() const { return labels_; }
    void setLabels(std::vector<LabelRecord> labels);
    const std::vector<AccountRecord>& accounts() const { return accounts_; }
    void setAccounts(std::vector<AccountRecord> accounts) { accounts_ = std::move(accounts); }
    void setCountSource(CountSource source) { countSource_ = std::move(source); }
    bool hasCountSource() const { return static_cast<bool>(countSource_); }
    void setOpener(Opener opener) { opener_ = std::move(opener); }

    const std::set<std::string>& collapsedAccounts() const { return collapsedAccounts_; }
    void toggleCollapsed(const std::string& accountId);

    std::vector<Section> sections(const std::string& query) const;
    std::vector<LabelRecord> shownLabels(const Section& section, const std::string& query) const;
    // Whether the section lists its labels for `query`: not while it is collapsed and nothing is typed.
    bool showsLabels(const Section& section, const std::string& query) const;

    std::optional<std::int64_t> count(const std::string& accountId,
                                      const std::string& labelId) const override;
    void requestCounts(const std::vector<std::pair<std::string, std::string>>& labels) override;
    void open(QWidget* anchor, const std::optional<RuleDraftLabel>& current,
              std::function<void(const LabelRecord&)> onPick, std::function<void()> onClosed) override;

Q_SIGNALS:
    void labelsChanged();
    void collapsedAccountsChanged();

private:
    QCoro::Task<> fetch(std::string accountId, std::vector<std::string> labelIds);

    std::map<std::string, std::int64_t> counts_;
    std::vector<LabelRecord> labels_;
    std::set<std::string> collapsedAccounts_;
    std::vector<AccountRecord> accounts_;
    CountSource countSource_;
    std::set<std::string> requestedCounts_;
    Opener opener_;
};

} // namespace corvane
