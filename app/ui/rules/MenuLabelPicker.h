#pragma once

#include "app/ui/rules/RuleLabelPicker.h"

#include <QMenu>
#include <QPointer>

#include <map>

namespace corvane {

// The plain label picker: a menu of the accounts' labels, one section per account, with
// counts set by whoever knows them.
class MenuLabelPicker final : public RuleLabelPicker {
    Q_OBJECT
public:
    explicit MenuLabelPicker(std::vector<LabelRecord> labels, QObject* parent = nullptr);

    void setCount(const std::string& accountId, const std::string& labelId, std::int64_t count);

    std::optional<std::int64_t> count(const std::string& accountId,
                                      const std::string& labelId) const override;
    void requestCounts(const std::vector<std::pair<std::string, std::string>>& labels) override;
    void open(QWidget* anchor, const std::optional<RuleDraftLabel>& current,
              std::function<void(const LabelRecord&)> onPick, std::function<void()> onClosed) override;

    // The open menu, if any (tests choose from it).
    QMenu* menu() const { return menu_; }

private:
    std::vector<LabelRecord> labels_;
    std::map<std::pair<std::string, std::string>, std::int64_t> counts_;
    QPointer<QMenu> menu_;
};

} // namespace corvane
