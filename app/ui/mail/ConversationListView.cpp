#include "app/ui/mail/ConversationListView.h"

#include "app/ui/kit/ConversationRow.h"
#include "app/ui/mail/ConversationListChanges.h"
#include "app/ui/mail/ConversationListModel.h"
#include "app/ui/mail/ConversationRowDelegate.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace corvane {

ConversationListView::ConversationListView(Actions actions, QWidget* parent, std::function<QDateTime()> now)
    : QListView(parent), actions_(std::move(actions)), model_(new ConversationListModel(this)),
      delegate_(new ConversationRowDelegate(this, std::move(now))) {
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
}

ConversationListView::~ConversationListView() = default;

AppSnapshot::Conversations ConversationListView::setConversations(AppSnapshot::Conversations conversations) {
    restoringSelection_ = true;
    auto earlier = model_->setConversations(std::move(conversations));
    restoreSelection();
    return earlier;
}

AppSnapshot::Conversations ConversationListView::showChanges(ConversationListChanges changes) {
    restoringSelection_ = true;
    auto earlier = model_->apply(std::move(changes));
    restoreSelection();
    return earlier;
}

void ConversationListView::restoreSelection() {
    restoringSelection_ = true;
    if (selectedId_) {
        if (const auto row = model_->rowOf(*selectedId_)) {
            const QModelIndex selected = model_->index(*row);
            if (!selectionModel()->isSelected(selected)) {
                selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect);
            }
        }
    }
    restoringSelection_ = false;
}

void ConversationListView::setAttachmentFolders(std::set<std::string> folders) {
    model_->setAttachmentFolders(std::move(folders));
}

void ConversationListView::setAccountColors(std::map<std::string, QColor> colours) {
    model_->setAccountColors(std::move(colours));
}

const ConversationList& ConversationListView::conversations() const {
    return model_->conversations();
}

const AppSnapshot::Conversations& ConversationListView::shownConversations() const {
    return model_->shown();
}

void ConversationListView::setSelectedId(const std::optional<std::string>& id) {
    // Asked again for what it shows: nothing to look up.
    const auto indexes = selectionModel()->selectedIndexes();
    if (id && id == selectedId_ && !indexes.isEmpty() && idAt(indexes.first()) == id) {
        return;
    }
    const auto row = id ? model_->rowOf(*id) : std::nullopt;
    if (row) {
        selectionModel()->setCurrentIndex(model_->index(*row), QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
    }
    selectedId_ = id;
}

std::optional<std::string> ConversationListView::selectedId() const {
    return selectedId_;
}

std::optional<std::string> ConversationListView::idAt(const QModelIndex& index) const {
    if (!index.isValid()) {
        return std::nullopt;
    }
    return index.data(ConversationListModel::IdRole).toString().toStdString();
}

std::unique_ptr<QMenu> ConversationListView::menuFor(const std::optional<std::string>& id) {
    const Conversation* conversation = id ? model_->find(*id) : nullptr;
    if (!conversation || !actions_.menuItems) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>(this);
    actions_.menuItems(*menu, *conversation);
    return menu;
}

void ConversationListView::performPrimaryAction(const std::optional<std::string>& id) {
    const Conversation* conversation = id ? model_->find(*id) : nullptr;
    if (conversation && actions_.open) {
        // A copy: opening may replace the list.
        const Conversation opened = *conversation;
        actions_.open(opened);
    }
}

void ConversationListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (!selectedId_) {
            event->ignore();
            return;
        }
        if (actions_.quickLook) {
            actions_.quickLook();
        }
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selectedId_) {
        performPrimaryAction(selectedId_);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ConversationListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const auto id = idAt(indexAt(event->position().toPoint()));
    if (id) {
        performPrimaryAction(id);
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void ConversationListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (auto menu = menuFor(idAt(index))) {
        menu->exec(event->globalPos());
    }
}

void ConversationListView::selectionChanged(const QItemSelection& selected,
                                            const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    // The lines over and under a row depend on its neighbours' selection.
    viewport()->update();
    if (restoringSelection_) {
        return;
    }
    const auto indexes = selectionModel()->selectedIndexes();
    selectedId_ = indexes.isEmpty() ? std::nullopt : idAt(indexes.first());
    Q_EMIT selectionChangedTo(selectedId_ ? QString::fromStdString(*selectedId_) : QString());
}

} // namespace corvane
