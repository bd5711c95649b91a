#include "app/ui/sidebar/SidebarDelegate.h"

#include "app/ui/kit/BusySpinner.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/sidebar/Marks.h"

#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>

namespace corvane {

namespace {
constexpr int rowHeight = 28;
constexpr int iconSize = 16;
constexpr int gap = 8;
constexpr int horizontalPadding = 8;
} // namespace

QRect SidebarDelegate::plusButtonRect(const QRect& rowRect) {
    return QRect(rowRect.right() - 12 - iconSize + 1, rowRect.center().y() - iconSize / 2, iconSize,
                 iconSize);
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool header = SidebarModel::rowKind(index) == SidebarModel::RowKind::header;
    return QSize(option.rect.width(), header ? 26 : rowHeight);
}

void SidebarDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QFont font = option.font;
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    painter->setFont(font);
    QColor dimmed = option.palette.color(QPalette::WindowText);
    dimmed.setAlphaF(0.6f);
    painter->setPen(dimmed);
    const QRect text = option.rect.adjusted(horizontalPadding, 0, -(12 + iconSize + 4), 0);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
    const auto section = static_cast<SidebarSectionKind>(index.data(SidebarModel::sectionRole).toInt());
    if (index.data(SidebarModel::headerHasActionRole).toBool() && revealedSection_ == section) {
        themeIcon("list-add").paint(painter, plusButtonRect(option.rect).adjusted(2, 2, -2, -2));
    }
}

void SidebarDelegate::turnBusySpinners() {
    busyAngle_ = BusySpinner::nextAngle(busyAngle_);
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    painter->save();
    const SidebarModel::RowKind kind = SidebarModel::rowKind(index);
    if (kind == SidebarModel::RowKind::header) {
        paintHeader(painter, option, index);
        painter->restore();
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    background.state &= ~QStyle::State_HasFocus;
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    Design::paintRowFocus(*painter, option);

    const bool selected = option.state & QStyle::State_Selected;
    const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QRect content = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    const QRect iconRect(content.left(), content.center().y() - iconSize / 2, iconSize, iconSize);
    switch (kind) {
    case SidebarModel::RowKind::account:
        paintAccountAvatar(*painter, iconRect, index.data(SidebarModel::emailRole).toString());
        break;
    case SidebarModel::RowKind::newSmartFolder:
        themeIcon("folder-new").paint(painter, iconRect);
        break;
    case SidebarModel::RowKind::smartFolder:
        themeIcon(index.data(SidebarModel::selectionKindRole).toInt() ==
                          static_cast<int>(SidebarSelection::Kind::container)
                      ? "folder"
                      : "folder-saved-search")
            .paint(painter, iconRect);
        break;
    case SidebarModel::RowKind::header:
        break;
    }
    content.setLeft(iconRect.right() + 1 + gap);

    // Trailing marks, right to left.
    if (!index.data(SidebarModel::attentionRole).toString().isEmpty()) {
        const QRect mark(content.right() - 13, content.center().y() - 7, 14, 14);
        paintAttentionMark(*painter, mark);
        content.setRight(mark.left() - 4);
    }
    if (index.data(SidebarModel::busyRole).toBool()) {
        const QRect spinner(content.right() - 13, content.center().y() - 7, 14, 14);
        QColor secondary = textColor;
        secondary.setAlphaF(0.7f);
        BusySpinner::paint(*painter, QRectF(spinner), secondary, busyAngle_);
        content.setRight(spinner.left() - 4);
    }
    if (index.data(SidebarModel::unsavedRole).toBool()) {
        const QRect dot(content.right() - 5, content.center().y() - 3, 6, 6);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        QColor secondary = textColor;
        secondary.setAlphaF(0.55f);
        painter->setBrush(secondary);
        painter->drawEllipse(dot);
        content.setRight(dot.left() - 4);
    }

    QFont font = option.font;
    font.setItalic(kind == SidebarModel::RowKind::newSmartFolder);
    painter->setFont(font);
    painter->setPen(textColor);
    const Qt::TextElideMode elide = kind == SidebarModel::RowKind::account ? Qt::ElideMiddle : Qt::ElideRight;
    const QString text =
        QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), elide, content.width());
    // Names come from data: drawn as plain text, one line.
    painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter->restore();
}

QWidget* SidebarDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(tr("Name"));
    field->setToolTip(tr("Return to rename, Esc to keep “%1”").arg(index.data(Qt::DisplayRole).toString()));
    field->setFrame(true);
    return field;
}

void SidebarDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const {
    editor->setGeometry(
        option.rect.adjusted(horizontalPadding + iconSize + gap - 2, 2, -horizontalPadding, -2));
}

} // namespace corvane
