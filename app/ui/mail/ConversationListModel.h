#pragma once

#include "app/state/AppSnapshot.h"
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

struct ConversationListChanges;

// A Smart Folder's conversations as list rows, holding the published list itself. Rows are built
// when asked for, so replacing a long list costs only the swap, and moving to a newer one through
// its changes costs the rows that changed.
class ConversationListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { RowRole = Qt::UserRole + 1, IdRole };

    explicit ConversationListModel(QObject* parent = nullptr);

    // Shows the list afresh (a reset); hands back the list shown before.
    AppSnapshot::Conversations setConversations(AppSnapshot::Conversations conversations);
    // Moves from the list shown, which must be `changes.from`, to `changes.to` row by row; hands
    // back the list shown before.
    AppSnapshot::Conversations apply(ConversationListChanges changes);
    void setAttachmentFolders(std::set<std::string> folders);
    void setAccountColors(std::map<std::string, QColor> colours);

    const AppSnapshot::Conversations& shown() const { return conversations_; }
    const ConversationList& conversations() const { return conversations_.get(); }
    std::optional<int> rowOf(const std::string& id) const;
    // The first conversation with this id, none when it left the list.
    const Conversation* find(const std::string& id) const;
    ConversationRow rowValue(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void rowsLookChanged();
    void showRowsOf(const ConversationList& conversations);

    AppSnapshot::Conversations conversations_;
    // What each row shows: the conversations of the list shown, and, while changes are applied,
    // of the lists on either side of them.
    std::vector<const Conversation*> rows_;
    std::set<std::string> attachmentFolders_;
    std::map<std::string, QColor> accountColors_;
};

} // namespace corvane
