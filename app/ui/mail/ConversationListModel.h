#pragma once

#include "app/state/Conversation.h"
#include "app/ui/kit/ConversationRow.h"

#include <QAbstractListModel>
#include <QColor>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// A Smart Folder's conversations as list rows. Rows are built when asked for, so replacing a
// long list costs only the swap.
class ConversationListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { RowRole = Qt::UserRole + 1, IdRole };

    explicit ConversationListModel(QObject* parent = nullptr);

    void setConversations(std::vector<Conversation> conversations);
    void setAttachmentFolders(std::set<std::string> folders);
    void setAccountColors(std::map<std::string, QColor> colours);

    const std::vector<Conversation>& conversations() const { return conversations_; }
    std::optional<int> rowOf(const std::string& id) const;
    // The first conversation with this id, none when it left the list.
    const Conversation* find(const std::string& id) const;
    ConversationRow rowValue(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void rowsLookChanged();

    std::vector<Conversation> conversations_;
    std::set<std::string> attachmentFolders_;
    std::map<std::string, QColor> accountColors_;
};

} // namespace corvane
