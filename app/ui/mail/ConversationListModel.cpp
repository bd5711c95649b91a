/*
 * Serves a published conversation list to Qt views through a vector of raw pointers, one per row,
 * and builds display values on request. The pointers borrow from the list held in conversations_,
 * so the two must change together. A new list arrives either as a reset or as single row changes,
 * and both ways return the previous list, leaving the caller to decide where it is released.
 */
#include "app/ui/mail/ConversationListModel.h"

#include "app/ui/kit/ConversationDateText.h"
#include "app/ui/mail/ConversationListChanges.h"

#include <utility>

namespace corvane {

ConversationListModel::ConversationListModel(QObject* parent) : QAbstractListModel(parent) {}

// Must run again after each swap of conversations_, since the old pointers belong to the list that
// is about to leave.
void ConversationListModel::showRowsOf(const ConversationList& conversations) {
    rows_.clear();
    rows_.reserve(conversations.size());
    for (const SharedConversation& conversation : conversations.shared()) {
        rows_.push_back(conversation.get());
    }
}

AppSnapshot::Conversations ConversationListModel::setConversations(AppSnapshot::Conversations conversations) {
    beginResetModel();
    std::swap(conversations_, conversations);
    showRowsOf(conversations_.get());
    endResetModel();
    return conversations;
}

AppSnapshot::Conversations ConversationListModel::apply(ConversationListChanges changes) {
    Q_ASSERT(conversations_.isSameAs(changes.from));
    const auto& to = changes.to.get().shared();
    // The row numbers come in descending order, so erasing one does not shift those still to be
    // erased.
    for (const int row : changes.removed) {
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }
    // These are row numbers in the new list, in ascending order. When a row goes in, the rows
    // above it already stand at their final places, so its number fits as it is.
    for (const int row : changes.inserted) {
        beginInsertRows({}, row, row);
        rows_.insert(rows_.begin() + row, to[std::size_t(row)].get());
        endInsertRows();
    }
    // Has to follow the removals and insertions, because only then do the row numbers of the new
    // list match rows_.
    for (const int row : changes.replaced) {
        rows_[std::size_t(row)] = to[std::size_t(row)].get();
        Q_EMIT dataChanged(index(row), index(row));
    }
    // The rows left alone show equal conversations of either list: from now on those of `to`.
    std::swap(conversations_, changes.to);
    // Untouched rows still point into the old list. They are pointed at the new one before the old
    // list is handed back and may be freed.
    showRowsOf(conversations_.get());
    return std::move(changes.from);
}

void ConversationListModel::setAttachmentFolders(std::set<std::string> folders) {
    if (folders == attachmentFolders_) {
        return;
    }
    attachmentFolders_ = std::move(folders);
    rowsLookChanged();
}

void ConversationListModel::setAccountColors(std::map<std::string, QColor> colours) {
    if (colours == accountColors_) {
        return;
    }
    accountColors_ = std::move(colours);
    rowsLookChanged();
}

void ConversationListModel::rowsLookChanged() {
    // With no rows the last index would be row -1, which is not a valid range to announce.
    if (!rows_.empty()) {
        Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {RowRole});
    }
}

// A linear search, which returns the first match if an id occurs twice.
std::optional<int> ConversationListModel::rowOf(const std::string& id) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row]->id == id) {
            return int(row);
        }
    }
    return std::nullopt;
}

const Conversation* ConversationListModel::find(const std::string& id) const {
    const auto row = rowOf(id);
    return row ? rows_[std::size_t(*row)] : nullptr;
}

ConversationRow ConversationListModel::rowValue(int row) const {
    // at() throws for a row out of range, unlike the unchecked access in find().
    return ConversationRow::of(*rows_.at(std::size_t(row)), attachmentFolders_, accountColors_);
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) {
        return {};
    }
    switch (role) {
    case RowRole:
        return QVariant::fromValue(rowValue(index.row()));
    case IdRole:
        return QString::fromStdString(rows_[std::size_t(index.row())]->id);
    case Qt::ToolTipRole:
        return rowValue(index.row()).toolTip();
    case Qt::AccessibleTextRole: {
        const ConversationRow row = rowValue(index.row());
        // The date text depends on the current time, so it is worked out anew for each request.
        return row.accessibleText(conversationDateText(row.date, QDateTime::currentDateTime()));
    }
    default:
        return {};
    }
}

} // namespace corvane
