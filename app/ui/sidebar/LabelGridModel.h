#pragma once

#include "app/ui/sidebar/AccountDetailContent.h"

#include <QAbstractTableModel>

#include <map>
#include <set>

namespace corvane {

// The account pane's label grid: the mirrored labels, a 16-pixel gap row when both groups
// have rows, then the unmirrored ones. Columns: label, count, Smart Folders or mirror button.
class LabelGridModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { labelColumn, countColumn, trailingColumn, columnCount_ };
    enum Role {
        gapRole = Qt::UserRole + 1,
        firstInGroupRole,
        mirroredRole,
        addingRole,
        colorRole,
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setContent(AccountDetailContent content);
    void setCounts(std::map<std::string, std::int64_t> counts);
    void setAdding(std::set<std::string> labelIds);

    // The label row at `row`; none for the gap.
    const LabelGridRow* rowAt(int row) const;
    int gapRow() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    AccountDetailContent content_;
    std::map<std::string, std::int64_t> counts_;
    std::set<std::string> adding_;
};

} // namespace corvane
