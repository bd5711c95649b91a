#include "app/ui/mail/ConversationListModel.h"

#include "app/ui/kit/ConversationDateText.h"

namespace corvane {

ConversationListModel::ConversationListModel(QObject* parent) : QAbstractListModel(parent) {}

void ConversationListModel::setConversations(std::vector<Conversation> conversations) {
    beginResetModel();
    conversations_ = std::move(conversations);
    endResetModel();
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
    if (!conversations_.empty()) {
        Q_EMIT dataChanged(index(0), index(int(conversations_.size()) - 1), {RowRole});
    }
}

std::optional<int> ConversationListModel::rowOf(const std::string& id) const {
    for (std::size_t row = 0; row < conversations_.size(); ++row) {
        if (conversations_[row].id == id) {
            return int(row);
        }
    }
    return std::nullopt;
}

const Conversation* ConversationListModel::find(const std::string& id) const {
    const auto row = rowOf(id);
    return row ? &conversations_[std::size_t(*row)] : nullptr;
}

ConversationRow ConversationListModel::rowValue(int row) const {
    return ConversationRow::of(conversations_.at(std::size_t(row)), attachmentFolders_, accountColors_);
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(conversations_.size());
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(conversations_.size())) {
        return {};
    }
    switch (role) {
    case RowRole:
        return QVariant::fromValue(rowValue(index.row()));
    case IdRole:
        return QString::fromStdString(conversations_[std::size_t(index.row())].id);
    case Qt::ToolTipRole:
        return rowValue(index.row()).toolTip();
    case Qt::AccessibleTextRole: {
        const ConversationRow row = rowValue(index.row());
        return row.accessibleText(conversationDateText(row.date, QDateTime::currentDateTime()));
    }
    default:
        return {};
    }
}

} // namespace corvane
