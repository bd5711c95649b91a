/*
 * Shows a popup with a search field over a list of labels and hands the picked label to onPick_.
 * Typed text goes to the list model as a query; after each change of rows the popover fits its
 * height and sets the highlight again, because a model reset clears the view's selection. The
 * highlight is kept in highlighted_ as a label key, not a row, so it can be found again after rows
 * have moved. Mouse and arrow keys both change that key, and Return or a click picks through
 * pickHighlighted. install connects all this to LabelPickerModel::open.
 */
#include "app/ui/editor/LabelPickerPopover.h"

#include "app/ui/editor/LabelPickerListModel.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ThemeIcon.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {
namespace {

using Kind = LabelPickerListModel::Kind;

// Draws the picker's rows from the list model's data: a label's dot, name, count and the current
// label's checkmark; an account's header with its chevron; or the line saying nothing matches.
class LabelRowDelegate final : public QStyledItemDelegate {
public:
    // Rows are looked up in this model by index row alone, so the delegate must serve a view that
    // shows the same model without a proxy between them.
    LabelRowDelegate(const LabelPickerListModel& rows, QObject* parent)
        : QStyledItemDelegate(parent), rows_(rows) {}

    // The heights have to match those in contentHeight(), or the fitted list would cut off rows or
    // leave a gap. The width of 0 leaves the row's width to the view.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {0, rows_.kind(index.row()) == Kind::header ? LabelPickerListModel::headerHeight
                                                           : LabelPickerListModel::rowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Pen, brush, font and the antialiasing hint are changed below; restoring them keeps one
        // row's settings out of the next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (rows_.kind(index.row())) {
        case Kind::label:
            paintLabel(painter, option, index);
            break;
        case Kind::header:
            paintHeader(painter, option, index);
            break;
        case Kind::message:
            painter->setPen(Design::secondaryText(option.palette));
            painter->setFont(option.font);
            paintText(painter, option.rect.adjusted(12, 0, -12, 0), index.data().toString(), Qt::ElideRight);
            break;
        }
        painter->restore();
    }

private:
    static void paintText(QPainter* painter, const QRect& area, const QString& text, Qt::TextElideMode mode,
                          Qt::Alignment alignment = Qt::AlignLeft) {
        // A long count can leave less than no room for the name, so a negative width is treated as
        // 0.
        const QString shown = painter->fontMetrics().elidedText(text, mode, std::max(area.width(), 0));
        painter->drawText(area, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    }

    static QFont captionSemibold(const QFont& base) {
        QFont font = base;
        // A base of 10 points gives 8.5.
        font.setPointSizeF(base.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        return font;
    }

    static void paintDot(QPainter* painter, const QPointF& centre, const QVariant& color, bool highlighted,
                         const QPalette& palette) {
        if (color.isValid()) {
            painter->setBrush(color.value<QColor>());
            // On the highlighted row a light ring keeps a dot of the highlight's own hue apart; the
            // dot itself keeps the label's colour.
            if (highlighted) {
                painter->setPen(QPen(QColor(255, 255, 255, 230), 1));
                // Half of the 1 wide pen lies outside the radius of 3.5, so the ringed dot reaches
                // 4, the same as the plain dot below.
                painter->drawEllipse(centre, 3.5, 3.5);
            } else {
                painter->setPen(Qt::NoPen);
                painter->drawEllipse(centre, 4, 4);
            }
            return;
        }
        // A label without a colour gets an unfilled ring, in the highlight's text colour where the
        // secondary text colour would be hard to see.
        QColor outline =
            highlighted ? palette.color(QPalette::HighlightedText) : Design::secondaryText(palette);
        outline.setAlphaF(highlighted ? 0.8f : 0.6f);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(outline, 1));
        painter->drawEllipse(centre, 3.5, 3.5);
    }

    void paintLabel(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        const bool highlighted = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        const QRect outer = option.rect.adjusted(4, 0, -4, 0);
        if (highlighted) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Design::accent(palette));
            painter->drawRoundedRect(QRectF(outer), 5, 5);
        }
        // The insets of 4 and 8 add up to 12, so the content lines up with the headers and the
        // message line.
        const QRect content = outer.adjusted(8, 0, -8, 0);
        paintDot(painter, QPointF(content.left() + 4, content.top() + content.height() / 2.0),
                 index.data(LabelPickerListModel::colorRole), highlighted, palette);

        // From the trailing end: the checkmark keeps its space on every row, then the count.
        const QFont checkFont = captionSemibold(option.font);
        const QString check = QStringLiteral("✓");
        const int checkWidth = QFontMetrics(checkFont).horizontalAdvance(check);
        // QRect::right() is the last pixel inside the rectangle, so 1 is added to get its edge.
        int trailing = content.right() + 1 - checkWidth;
        const QColor text =
            highlighted ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::WindowText);
        if (index.data(LabelPickerListModel::currentRole).toBool()) {
            painter->setFont(checkFont);
            painter->setPen(text);
            painter->drawText(QRect(trailing, content.top(), checkWidth, content.height()),
                              Qt::AlignCenter | Qt::TextSingleLine, check);
        }
        // Set again because the checkmark may have changed the font, and the count's width is
        // measured with the painter's current font.
        painter->setFont(option.font);
        const QString count = index.data(LabelPickerListModel::countRole).toString();
        // Example with a row from 0 to 280, a checkmark 10 wide and a count 20 wide: the checkmark
        // starts at 258, the count runs from 230 to 250, trailing becomes 222, and the name gets
        // 222 - 8 - 28 = 186 from 28 on.
        trailing -= 8;
        if (!count.isEmpty()) {
            const int countWidth = painter->fontMetrics().horizontalAdvance(count);
            painter->setPen(highlighted ? palette.color(QPalette::HighlightedText)
                                        : Design::secondaryText(palette));
            painter->drawText(QRect(trailing - countWidth, content.top(), countWidth, content.height()),
                              Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, count);
            trailing -= countWidth + 8;
        }
        // The dot is 8 wide and is followed by a gap of 8.
        const int nameLeft = content.left() + 8 + 8;
        painter->setPen(text);
        paintText(painter, QRect(nameLeft, content.top(), trailing - 8 - nameLeft, content.height()),
                  index.data().toString(), Qt::ElideRight);
    }

    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        const QRect content = option.rect.adjusted(12, 0, -12, 0);
        const bool collapsed = index.data(LabelPickerListModel::collapsedRole).toBool();
        const QColor color = Design::secondaryText(option.palette);

        // The chevron points right while collapsed and down while expanded.
        const QPointF centre(content.left() + 5, content.top() + content.height() / 2.0);
        QPainterPath chevron;
        if (collapsed) {
            chevron.moveTo(centre + QPointF(-1.5, -3.5));
            chevron.lineTo(centre + QPointF(2, 0));
            chevron.lineTo(centre + QPointF(-1.5, 3.5));
        } else {
            chevron.moveTo(centre + QPointF(-3.5, -1.5));
            chevron.lineTo(centre + QPointF(0, 2));
            chevron.lineTo(centre + QPointF(3.5, -1.5));
        }
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(chevron);

        // The font comes before the measuring below, so the count's width fits the smaller text.
        painter->setFont(captionSemibold(option.font));
        painter->setPen(color);
        int trailing = content.right() + 1;
        const QString count = index.data(LabelPickerListModel::countRole).toString();
        if (!count.isEmpty()) {
            const int countWidth = painter->fontMetrics().horizontalAdvance(count);
            painter->drawText(QRect(trailing - countWidth, content.top(), countWidth, content.height()),
                              Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, count);
            trailing -= countWidth + 8;
        }
        // The chevron is centred in a space 10 wide, followed by a gap of 6.
        const int titleLeft = content.left() + 10 + 6;
        // The title is an account's address; cutting its middle keeps both the start of the name
        // and the end of the domain readable.
        paintText(painter, QRect(titleLeft, content.top(), trailing - titleLeft, content.height()),
                  index.data().toString(), Qt::ElideMiddle);
    }

    const LabelPickerListModel& rows_;
};

// The list with room above and below its rows that the rows do not take.
class PaddedListView final : public QListView {
public:
    using QListView::QListView;
    // setViewportMargins is protected in Qt, so it takes a subclass to reach it.
    void setPadding(int top, int bottom) { setViewportMargins(0, top, 0, bottom); }
};

} // namespace

// The model is held by reference and must outlive the popover. The current label is only passed on
// to the list model, which marks it; the first highlight goes to the first label regardless.
LabelPickerPopover::LabelPickerPopover(LabelPickerModel& model, std::optional<RuleDraftLabel> current,
                                       std::function<void(const LabelRecord&)> onPick, QWidget* parent)
    : QFrame(parent, Qt::Popup), model_(model), onPick_(std::move(onPick)) {
    // Closing by any route deletes the popover, and install relies on that deletion to report the
    // close.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(280);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(tr("Search labels"));
    search_->setFrame(false);
    search_->setFixedHeight(36);
    search_->setTextMargins(8, 0, 8, 0);
    search_->addAction(themeIcon(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    search_->installEventFilter(this);
    layout->addWidget(search_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);

    // The list model ranks in its constructor, so the view has rows as soon as it is attached.
    rows_ = new LabelPickerListModel(model_, std::move(current), this);
    list_ = new PaddedListView(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setBackgroundRole(QPalette::Window);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The search field keeps the keyboard: the arrows and Return reach the list through it.
    list_->setFocusPolicy(Qt::NoFocus);
    // The highlight is the popover's own; a press on a row must not move it, a click picks.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, entered would fire only while a mouse button is held down.
    list_->setMouseTracking(true);
    // The view gets its selection model for these rows here, so this has to come before the first
    // showHighlight().
    list_->setModel(rows_);
    list_->setItemDelegate(new LabelRowDelegate(*rows_, list_));
    layout->addWidget(list_);

    connect(list_, &QListView::entered, this, [this](const QModelIndex& index) {
        // Headers and the message line give no label, so the highlight stays where it was while
        // the mouse passes over them.
        if (const LabelRecord* label = rows_->label(index.row())) {
            highlighted_ = LabelPickerModel::labelKey(*label);
            showHighlight();
        }
    });
    connect(list_, &QListView::clicked, this, &LabelPickerPopover::activate);
    // The order matters: the height is computed from the new rows, and the highlight is scrolled
    // into view only once the list has its final height. A new query moves the highlight to the
    // first label even if the old one is still listed.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        rows_->setQuery(text.toStdString());
        fitHeight();
        highlightFirst();
        requestVisibleCounts();
    });
    connect(&model_, &LabelPickerModel::collapsedAccountsChanged, this, [this] {
        rows_->relist();
        fitHeight();
        // The highlight moves only if folding an account has hidden its label; otherwise it is
        // drawn again at the label's new row.
        if (!highlighted_ || !rows_->positionOf(*highlighted_)) {
            highlightFirst();
        } else {
            showHighlight();
        }
        requestVisibleCounts();
    });
    connect(&model_, &LabelPickerModel::labelsChanged, this, [this] {
        rows_->rerank();
        fitHeight();
        // If the highlighted label is gone, nothing is drawn as selected but the key is kept, so
        // the highlight returns should the label reappear.
        showHighlight();
    });
    // The list was filled before the connections above were made, so the first round is run by
    // hand.
    fitHeight();
    highlightFirst();
    requestVisibleCounts();
    search_->setFocus();
}

void LabelPickerPopover::install(LabelPickerModel& model) {
    model.setOpener([](QWidget* anchor, LabelPickerModel& picker,
                       const std::optional<RuleDraftLabel>& current,
                       std::function<void(const LabelRecord&)> onPick, std::function<void()> onClosed) {
        // Created without a pick callback, because the callback set below needs a pointer to the
        // popover itself.
        auto* popover = new LabelPickerPopover(picker, current, nullptr, anchor ? anchor->window() : nullptr);
        QPointer<LabelPickerPopover> guard(popover);
        // The pick is reported before the popover is asked to close. close() defers the deletion
        // to the event loop, so onClosed normally follows onPick.
        popover->onPick_ = [guard, onPick](const LabelRecord& label) {
            if (onPick) {
                onPick(label);
            }
            if (guard) {
                guard->close();
            }
        };
        // Tied to the destruction rather than to a pick, so the caller also hears of a close
        // without a choice, such as a click outside the popup.
        QObject::connect(popover, &QObject::destroyed, [onClosed] {
            if (onClosed) {
                onClosed();
            }
        });
        if (anchor) {
            // Places the popover's top left corner at the anchor's bottom left one.
            popover->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
        }
        popover->show();
        popover->search_->setFocus();
    });
}

std::vector<LabelRecord> LabelPickerPopover::visibleLabels() const {
    return rows_->visibleLabels();
}

void LabelPickerPopover::fitHeight() {
    // 4 above the rows and 8 below; the line saying nothing matches sits in 34 in all.
    const bool empty = rows_->labelCount() == 0 && rows_->kind(0) == Kind::message;
    static_cast<PaddedListView*>(list_)->setPadding(4, empty ? 4 : 8);
    // Eleven labels without headers need 298 and fit; twelve need 324, so the list stays at 320
    // and scrolls.
    list_->setFixedHeight(std::min(rows_->contentHeight(), 320));
    // Embedded as a child widget, the popover leaves its size to the parent.
    if (isWindow()) {
        adjustSize();
    }
}

void LabelPickerPopover::showHighlight() {
    const auto position = highlighted_ ? rows_->positionOf(*highlighted_) : std::nullopt;
    auto* selection = list_->selectionModel();
    // A hidden or missing label only clears the selection; highlighted_ is left as it is for the
    // callers to decide.
    if (!position) {
        selection->clearSelection();
        return;
    }
    const QModelIndex index = rows_->index(rows_->rowOfLabel(*position));
    // NoSelection stops the user's clicks from selecting but not a direct call on the selection
    // model. The delegate sees the result as State_Selected.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // EnsureVisible leaves the list still if the row is already in full view, so hovering does not
    // make it jump.
    list_->scrollTo(index, QAbstractItemView::EnsureVisible);
}

// With no label visible the key is dropped as well, unlike in showHighlight().
void LabelPickerPopover::highlightFirst() {
    highlighted_ = rows_->labelCount() == 0 ? std::nullopt
                                            : std::optional(LabelPickerModel::labelKey(rows_->labelAt(0)));
    showHighlight();
}

void LabelPickerPopover::requestVisibleCounts() {
    std::vector<std::pair<std::string, std::string>> wanted;
    // At most the first 60 visible labels are requested, wherever the list is scrolled to.
    // Repeated calls are cheap, as requestCounts skips what it has already asked for.
    const int shown = std::min(rows_->labelCount(), 60);
    wanted.reserve(static_cast<std::size_t>(shown));
    for (int position = 0; position < shown; ++position) {
        const LabelRecord& label = rows_->labelAt(position);
        wanted.emplace_back(label.accountId, label.labelId);
    }
    model_.requestCounts(wanted);
}

// Steps through positions among the labels, so headers are passed over. If the highlighted label
// is not visible, either direction lands on the first label.
void LabelPickerPopover::moveHighlight(int step) {
    if (rows_->labelCount() == 0) {
        return;
    }
    int position = 0;
    if (const auto found = highlighted_ ? rows_->positionOf(*highlighted_) : std::nullopt) {
        // Stops at the ends instead of wrapping: with 5 labels, a step of 1 from position 4 gives
        // 5, which is clamped back to 4.
        position = std::clamp(*found + step, 0, rows_->labelCount() - 1);
    }
    highlighted_ = LabelPickerModel::labelKey(rows_->labelAt(position));
    showHighlight();
}

void LabelPickerPopover::pickHighlighted() {
    if (rows_->labelCount() == 0) {
        return;
    }
    const auto found = highlighted_ ? rows_->positionOf(*highlighted_) : std::nullopt;
    // A copy, since the callback may change the labels or close the popover while it still uses
    // the record. When the highlighted label is not visible, the first one is picked.
    const LabelRecord picked = rows_->labelAt(found.value_or(0));
    if (onPick_) {
        onPick_(picked);
    }
}

void LabelPickerPopover::activate(const QModelIndex& index) {
    // Turns away the message line, and headers while a query is typed.
    if (!(rows_->flags(index) & Qt::ItemIsEnabled)) {
        return;
    }
    if (const auto* section = rows_->section(index.row())) {
        // This comes back through collapsedAccountsChanged and resets the rows, so the index must
        // not be used afterwards.
        model_.toggleCollapsed(section->accountId);
        return;
    }
    if (const LabelRecord* label = rows_->label(index.row())) {
        // Setting the highlight first lets a click take the same path as Return.
        highlighted_ = LabelPickerModel::labelKey(*label);
        pickHighlighted();
    }
}

// Returning true keeps the arrows and Return from the search field, even when there is no label to
// move to or pick. Other keys go on to the field, so typing still edits the query.
bool LabelPickerPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            moveHighlight(1);
            return true;
        case Qt::Key_Up:
            moveHighlight(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pickHighlighted();
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace corvane
