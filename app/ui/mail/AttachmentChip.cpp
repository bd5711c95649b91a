/*
 * Draws an attachment's name beside a paperclip in a rounded box and runs an optional callback on
 * a left click. Measuring and painting use the same font and the same spacing constants, so the
 * width that sizeHint() asks for is the width paintEvent() needs to show the name whole. A change
 * to the layout in one of them has to be made in the other as well.
 */
#include "app/ui/mail/AttachmentChip.h"

#include "app/ui/kit/Design.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/MailPalette.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvane {

namespace {

constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 4;
constexpr int iconSpacing = 4;

} // namespace

AttachmentChip::AttachmentChip(QString name, std::optional<QString> help, std::function<void()> action,
                               QWidget* parent)
    : QWidget(parent), name_(std::move(name)), action_(std::move(action)) {
    // The tooltip falls back to the full name, which lets a shortened name still be read. It reads
    // the member name_, because the constructor argument has already been moved from.
    setToolTip(plainToolTip(help.value_or(name_)));
    // Drawn by hand, so screen readers learn the name from here.
    setAccessibleName(name_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (action_) {
        setCursor(Qt::PointingHandCursor);
    }
}

QFont AttachmentChip::chipFont() const {
    return mailFont(font(), MailFont::caption);
}

QSize AttachmentChip::sizeHint() const {
    const QFontMetrics metrics(chipFont());
    const int icon = metrics.height();
    // One pixel of slack: advances are rounded, and a name that fits must not be cut.
    const int width = horizontalPadding * 2 + icon + iconSpacing + metrics.horizontalAdvance(name_) + 1;
    // With an advance of 100 and a font height of 14 the width is 16 + 14 + 4 + 100 + 1 = 135. An
    // advance of 300 would give 335 and is cut to 220, so the name is then elided when painted.
    return {std::min(width, maximumWidth), metrics.height() + verticalPadding * 2};
}

QSize AttachmentChip::minimumSizeHint() const {
    const QFontMetrics metrics(chipFont());
    // Leaves room for the padding and the icon but none for the name, so a tight layout can
    // squeeze the chip down to its paperclip.
    return {horizontalPadding * 2 + metrics.height(), sizeHint().height()};
}

void AttachmentChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, Design::quaternaryFill(palette()));

    const QFont font = chipFont();
    const QFontMetrics metrics(font);
    const int icon = metrics.height();
    const QRect iconRect(horizontalPadding, (height() - icon) / 2, icon, icon);
    paintPaperclip(painter, iconRect, Design::secondaryText(palette()));

    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. In the 135 pixel
    // chip the icon covers 8 to 21, the text starts at 26 and gets 135 - 21 - 1 - 4 - 8 = 101
    // pixels, one more than the name's advance.
    const QRect textRect(iconRect.right() + 1 + iconSpacing, 0,
                         width() - iconRect.right() - 1 - iconSpacing - horizontalPadding, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.horizontalAdvance(name_) <= textRect.width()
                         ? name_
                         : metrics.elidedText(name_, Qt::ElideMiddle, textRect.width()));
}

void AttachmentChip::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the chip, so dragging off it before letting go cancels the
    // click. Anything not handled here goes on to QWidget.
    if (action_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        action_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace corvane
