/*
 * Shows conversations as a single column of rows of equal height, so positions, hit tests and
 * scrolling come from multiplying or dividing by ConversationRow::height. The model holds the
 * rows, the delegate paints them, and clicks and keys end in the callbacks of actions_. The
 * selection is remembered by conversation id in selectedId_, not by row, and is put back after the
 * list changes. While that happens restoringSelection_ keeps selectionChanged() from treating the
 * change as the user's choice.
 */
#include "app/ui/mail/ConversationListView.h"

#include "app/ui/kit/ConversationRow.h"
#include "app/ui/mail/ConversationListChanges.h"
#include "app/ui/mail/ConversationListModel.h"
#include "app/ui/mail/ConversationRowDelegate.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace corvane {

ConversationListView::ConversationListView(Actions actions, QWidget* parent, std::function<QDateTime()> now)
    : QAbstractItemView(parent), actions_(std::move(actions)), model_(new ConversationListModel(this)),
      delegate_(new ConversationRowDelegate(this, std::move(now))) {
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    // Each change in the number of rows alters the scroll range, so all three signals lead to the
    // same recalculation and repaint.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &ConversationListView::rowsChanged);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &ConversationListView::rowsChanged);
    connect(model_, &QAbstractItemModel::modelReset, this, &ConversationListView::rowsChanged);
}

ConversationListView::~ConversationListView() = default;

AppSnapshot::Conversations ConversationListView::setConversations(AppSnapshot::Conversations conversations) {
    // Set before the model changes, because losing the selected row can trigger
    // selectionChanged(), which would otherwise overwrite selectedId_ and announce a new
    // selection.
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

// Finds the remembered id in the new list and selects its row. If the id is gone, selectedId_
// stays as it is, so the conversation is selected again should a later list bring it back.
void ConversationListView::restoreSelection() {
    restoringSelection_ = true;
    if (selectedId_) {
        if (const auto row = model_->rowOf(*selectedId_)) {
            const QModelIndex selected = model_->index(*row);
            if (!selectionModel()->isSelected(selected)) {
                // select() leaves the current index alone, unlike setCurrentIndex() in
                // setSelectedId().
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
    // The selected row is checked as well as the id, because selectedId_ may name a conversation
    // that has no row at the moment.
    if (id && id == selectedId_ && !indexes.isEmpty() && idAt(indexes.first()) == id) {
        return;
    }
    const auto row = id ? model_->rowOf(*id) : std::nullopt;
    if (row) {
        selectionModel()->setCurrentIndex(model_->index(*row), QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
    }
    // Set last, since clearSelection() can run selectionChanged() and reset it. An id not in the
    // list is thus kept, and restoreSelection() selects it once it appears.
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

// Returns null when there is no id, the conversation has left the list or no menu callback is set.
// The caller owns the menu, although the view is also its parent.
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

void ConversationListView::rowsChanged() {
    updateGeometries();
    viewport()->update();
}

int ConversationListView::rowCount() const {
    return model_->rowCount();
}

int ConversationListView::rowsPerPage() const {
    // At least one, so the page keys still move in a viewport lower than a row.
    return std::max(1, viewport()->height() / ConversationRow::height);
}

QRect ConversationListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model_) {
        return {};
    }
    // Viewport coordinates: the row's place in the whole list less the scrolled distance, so rows
    // above the visible part get a negative top.
    return {0, index.row() * ConversationRow::height - verticalOffset(), viewport()->width(),
            ConversationRow::height};
}

void ConversationListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model_) {
        return;
    }
    const int height = ConversationRow::height;
    const int top = index.row() * height;
    const int page = viewport()->height();
    const int offset = verticalOffset();
    int wanted = offset;
    switch (hint) {
    case EnsureVisible:
        // A row above the visible part is aligned to the top, and so is one at least as high as
        // the page, which could not fit whole.
        if (top < offset || height >= page) {
            wanted = top;
        } else if (top + height > offset + page) {
            // Scrolls just far enough to show the row's lower edge. If rows were 50 high, with a
            // page of 200 and an offset of 100, row 6 would end at 350, past 300, and the new
            // offset would be 150.
            wanted = top + height - page;
        }
        break;
    case PositionAtTop:
        wanted = top;
        break;
    case PositionAtBottom:
        wanted = top + height - page;
        break;
    case PositionAtCenter:
        wanted = top - (page - height) / 2;
        break;
    }
    // The scroll bar limits the value to its range, so results below zero or past the end need no
    // check above.
    verticalScrollBar()->setValue(wanted);
}

QModelIndex ConversationListView::indexAt(const QPoint& point) const {
    const int y = point.y() + verticalOffset();
    // A negative y is rejected before the division, which rounds towards zero and would turn a
    // point just above the list into row 0.
    if (point.x() < 0 || point.x() >= viewport()->width() || y < 0) {
        return {};
    }
    const int row = y / ConversationRow::height;
    return row < rowCount() ? model_->index(row) : QModelIndex();
}

QModelIndex ConversationListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    const int count = rowCount();
    if (count == 0) {
        return {};
    }
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        // Without a current row, whichever movement key is pressed starts at the first row.
        return model_->index(0);
    }
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= rowsPerPage();
        break;
    case MovePageDown:
        row += rowsPerPage();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    // Moves past either end stop at the first or last row: from row 2 of 10, a page up of 5 gives
    // -3 and lands on 0.
    return model_->index(std::clamp(row, 0, count - 1));
}

int ConversationListView::horizontalOffset() const {
    return 0;
}

int ConversationListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool ConversationListView::isIndexHidden(const QModelIndex&) const {
    return false;
}

void ConversationListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const QRect area = rect.normalized();
    const int offset = verticalOffset();
    const int first = std::max(0, (area.top() + offset) / ConversationRow::height);
    // In an empty list this is -1, below first, so nothing gets selected.
    const int last = std::min(rowCount() - 1, (area.bottom() + offset) / ConversationRow::height);
    QItemSelection selection;
    // The test on the bottom edge is needed because of rounding towards zero: a rectangle lying
    // wholly above the list could otherwise still yield row 0.
    if (first <= last && area.bottom() + offset >= 0 && area.right() >= 0 &&
        area.left() < viewport()->width()) {
        selection.select(model_->index(first), model_->index(last));
    }
    // Applied even when the selection is empty, so that a command that clears takes effect for a
    // rectangle that touches no row.
    selectionModel()->select(selection, command);
}

QRegion ConversationListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const int offset = verticalOffset();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.model() != model_) {
            continue;
        }
        // A range is a run of neighbouring rows, so one rectangle covers it without visiting each
        // index.
        const QRect rows(0, range.top() * ConversationRow::height - offset, viewport()->width(),
                         range.height() * ConversationRow::height);
        region += rows.intersected(viewport()->rect());
    }
    return region;
}

void ConversationListView::updateGeometries() {
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(ConversationRow::height);
    bar->setPageStep(page);
    // The range ends where the last row meets the bottom of the page. Ten rows of 50 in a page of
    // 200 give 0 to 300, and a list shorter than the page gives 0 to 0.
    bar->setRange(0, std::max(0, rowCount() * ConversationRow::height - page));
    QAbstractItemView::updateGeometries();
}

void ConversationListView::scrollContentsBy(int dx, int dy) {
    // Shifts the pixels already painted, so that just the uncovered strip has to be painted anew.
    viewport()->scroll(dx, dy);
}

void ConversationListView::paintEvent(QPaintEvent* event) {
    const int count = rowCount();
    if (count == 0) {
        return;
    }
    const int offset = verticalOffset();
    const QRect area = event->rect();
    // Limits the work to rows that cross the area to be repainted, so the cost of painting does
    // not grow with the length of the list.
    const int first = std::max(0, (area.top() + offset) / ConversationRow::height);
    const int last = std::min(count - 1, (area.bottom() + offset) / ConversationRow::height);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    QPainter painter(viewport());
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model_->index(row);
        option.rect =
            QRect(0, row * ConversationRow::height - offset, viewport()->width(), ConversationRow::height);
        // One option object serves all rows, so its state starts from the view's own each time.
        // Otherwise the selected or focus flag of one row would carry over to the next.
        option.state = state;
        if (selectionModel()->isSelected(index)) {
            option.state |= QStyle::State_Selected;
        }
        // In an enabled view each row's own flag picks its state and colour group. A disabled view
        // keeps the disabled look for all its rows.
        if (state.testFlag(QStyle::State_Enabled)) {
            const bool rowEnabled = model_->flags(index).testFlag(Qt::ItemIsEnabled);
            option.state.setFlag(QStyle::State_Enabled, rowEnabled);
            option.palette.setCurrentColorGroup(rowEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && index == current) {
            option.state |= QStyle::State_HasFocus;
        }
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void ConversationListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Ignoring the event lets a parent widget use the space key when nothing is selected. With
        // a selection the key is accepted, even if no quickLook callback is set.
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
    // Return and the keypad's Enter act on the remembered id, whatever modifiers are held. If that
    // conversation has left the list, the key is still accepted but nothing opens.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selectedId_) {
        performPrimaryAction(selectedId_);
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void ConversationListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click below the last row has no id and goes to the base class.
    const auto id = idAt(indexAt(event->position().toPoint()));
    if (id) {
        performPrimaryAction(id);
        event->accept();
        return;
    }
    QAbstractItemView::mouseDoubleClickEvent(event);
}

void ConversationListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    // exec() blocks until the menu closes, and the menu is destroyed at the end of this block.
    // Where there is no row, menuFor() gets no id and no menu opens.
    if (auto menu = menuFor(idAt(index))) {
        menu->exec(event->globalPos());
    }
}

void ConversationListView::selectionChanged(const QItemSelection& selected,
                                            const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    // The lines over and under a row depend on its neighbours' selection.
    viewport()->update();
    // The repaint above is needed in either case, but a selection being restored must change
    // neither selectedId_ nor tell listeners.
    if (restoringSelection_) {
        return;
    }
    const auto indexes = selectionModel()->selectedIndexes();
    selectedId_ = indexes.isEmpty() ? std::nullopt : idAt(indexes.first());
    // An empty string tells listeners that nothing is selected.
    Q_EMIT selectionChangedTo(selectedId_ ? QString::fromStdString(*selectedId_) : QString());
}

} // namespace corvane
