#pragma once

#include "app/state/AppSnapshot.h"
#include "app/state/Conversation.h"

#include <QAbstractItemView>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QMenu;

namespace corvane {

class ConversationListModel;
class ConversationRowDelegate;
struct ConversationListChanges;

// The list of a Smart Folder's conversations. Its host gives it the rows and the actions;
// the selection it shows is the host's (selectionChangedTo reports every change).
// Every row has the same height, so a row's place is arithmetic: a change to a long list costs
// what is visible, not a layout of every row.
class ConversationListView final : public QAbstractItemView {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const Conversation&)> open;
        std::function<void()> quickLook;
        // Fills the context menu of one conversation.
        std::function<void(QMenu&, const Conversation&)> menuItems;
    };

    explicit ConversationListView(Actions actions, QWidget* parent = nullptr,
                                  std::function<QDateTime()> now = {});
    ~ConversationListView() override;

    // Shows the list afresh, or moves to `changes.to` from the list shown (`changes.from`) row by
    // row; either keeps the selected conversation selected while it is in the list, and hands back
    // the list shown before, for its holder to let go where freeing it costs the GUI nothing.
    AppSnapshot::Conversations setConversations(AppSnapshot::Conversations conversations);
    AppSnapshot::Conversations showChanges(ConversationListChanges changes);
    void setAttachmentFolders(std::set<std::string> folders);
    void setAccountColors(std::map<std::string, QColor> colours);
    const ConversationList& conversations() const;
    const AppSnapshot::Conversations& shownConversations() const;

    // Selects the row with this id; none, or an id no row has, clears the selection.
    void setSelectedId(const std::optional<std::string>& id);
    std::optional<std::string> selectedId() const;

    // The context menu for the row with this id; none for no id or an id that left the list.
    std::unique_ptr<QMenu> menuFor(const std::optional<std::string>& id);
    // Double-click and Return: opens the conversation with this id while it is in the list.
    void performPrimaryAction(const std::optional<std::string>& id);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

Q_SIGNALS:
    void selectionChangedTo(const QString& id);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    std::optional<std::string> idAt(const QModelIndex& index) const;
    // The rows the list changed to: the scroll range and the rows shown.
    void rowsChanged();
    int rowCount() const;
    int rowsPerPage() const;
    void restoreSelection();

    Actions actions_;
    ConversationListModel* model_;
    ConversationRowDelegate* delegate_;
    // The id to keep selected across a new list of conversations.
    std::optional<std::string> selectedId_;
    bool restoringSelection_ = false;
};

} // namespace corvane
