#include "app/ui/sidebar/LabelGridModel.h"

#include "app/ui/kit/LabelNames.h"
#include "app/ui/sidebar/ViewKit.h"

#include <QLocale>

namespace corvane {

void LabelGridModel::setContent(AccountDetailContent content) {
    beginResetModel();
    content_ = std::move(content);
    endResetModel();
}

void LabelGridModel::setCounts(std::map<std::string, std::int64_t> counts) {
    counts_ = std::move(counts);
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0, countColumn), index(rowCount() - 1, countColumn));
    }
}

void LabelGridModel::setAdding(std::set<std::string> labelIds) {
    adding_ = std::move(labelIds);
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0, trailingColumn), index(rowCount() - 1, trailingColumn));
    }
}

int LabelGridModel::gapRow() const {
    return !content_.mirrored.empty() && !content_.unmirrored.empty()
               ? static_cast<int>(content_.mirrored.size())
               : -1;
}

const LabelGridRow* LabelGridModel::rowAt(int row) const {
    const int mirrored = static_cast<int>(content_.mirrored.size());
    if (row < 0) {
        return nullptr;
    }
    if (row < mirrored) {
        return &content_.mirrored[static_cast<std::size_t>(row)];
    }
    const int gap = gapRow() >= 0 ? 1 : 0;
    if (gap && row == mirrored) {
        return nullptr;
    }
    const int unmirrored = row - mirrored - gap;
    return unmirrored < static_cast<int>(content_.unmirrored.size())
               ? &content_.unmirrored[static_cast<std::size_t>(unmirrored)]
               : nullptr;
}

int LabelGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return static_cast<int>(content_.mirrored.size() + content_.unmirrored.size()) + (gapRow() >= 0 ? 1 : 0);
}

int LabelGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QVariant LabelGridModel::data(const QModelIndex& index, int role) const {
    const LabelGridRow* row = rowAt(index.row());
    if (role == gapRole) {
        return row == nullptr;
    }
    if (!row) {
        return {};
    }
    const auto count = counts_.find(row->label.labelId);
    const bool hasCount = count != counts_.end();
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == labelColumn) {
            return QString::fromStdString(labelDisplayName(row->label));
        }
        if (index.column() == countColumn) {
            return hasCount ? QLocale().toString(static_cast<qlonglong>(count->second)) : QString();
        }
        return {};
    case Qt::ToolTipRole:
        if (index.column() == countColumn) {
            return conversationCountHelp(hasCount ? std::optional(count->second) : std::nullopt);
        }
        return {};
    case firstInGroupRole:
        return index.row() == 0 || index.row() == gapRow() + 1;
    case mirroredRole:
        return !row->folders.empty();
    case addingRole:
        return adding_.contains(row->label.labelId);
    case colorRole: {
        const auto color = row->label.color ? colorFromHex(*row->label.color) : std::nullopt;
        return color ? QVariant(*color) : QVariant();
    }
    default:
        return {};
    }
}

} // namespace corvane
