#include "app/ui/mail/ConversationRowDelegate.h"

#include "app/ui/kit/ConversationDateText.h"
#include "app/ui/kit/ConversationRow.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/HairlineDivider.h"
#include "app/ui/mail/ConversationListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPainter>

namespace corvane {

ConversationRowDelegate::ConversationRowDelegate(QObject* parent, Now now, bool drawsSeparators)
    : QStyledItemDelegate(parent),
      now_(now ? std::move(now) : Now([] { return QDateTime::currentDateTime(); })),
      drawsSeparators_(drawsSeparators) {}

int ConversationRowDelegate::rowRole() {
    return ConversationListModel::RowRole;
}

QSize ConversationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), ConversationRow::height};
}

void ConversationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto value = index.data(rowRole());
    if (!value.canConvert<ConversationRow>()) {
        return;
    }
    const ConversationRow row = value.value<ConversationRow>();
    const bool selected = option.state.testFlag(QStyle::State_Selected);

    QStyleOptionViewItem background = option;
    background.text.clear();
    background.icon = {};
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);
    Design::paintRowFocus(*painter, option);

    QPalette palette = option.palette;
    if (selected) {
        palette.setColor(QPalette::Text, palette.color(QPalette::HighlightedText));
        palette.setColor(QPalette::WindowText, palette.color(QPalette::HighlightedText));
    }
    const QRect content(option.rect.left() + ConversationRow::horizontalPadding, option.rect.top(),
                        option.rect.width() - 2 * ConversationRow::horizontalPadding,
                        ConversationRow::height);
    row.paint(*painter, content, palette, option.font, conversationDateText(row.date, now_()));

    // No line under the last row, under the selected row, or over it.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const QModelIndex next = index.sibling(index.row() + 1, 0);
    if (!drawsSeparators_ || !next.isValid() || selected) {
        return;
    }
    if (view && view->selectionModel() && view->selectionModel()->isSelected(next)) {
        return;
    }
    HairlineDivider::paintHorizontal(
        *painter, QRect(content.left(), option.rect.bottom(), content.width(), 1), option.palette);
}

} // namespace corvane
