#include "app/ui/kit/MailPalette.h"

#include "app/ui/kit/ThemeIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

QFont mailFont(const QFont& base, MailFont style, bool semibold) {
    QFont font = base;
    const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
    case MailFont::body:
        break;
    case MailFont::callout:
        font.setPointSizeF(size * 0.92);
        break;
    case MailFont::caption:
        font.setPointSizeF(size * 0.83);
        break;
    }
    if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

void paintPaperclip(QPainter& painter, const QRect& rect, const QColor& colour) {
    const QIcon icon = themeIcon(QStringLiteral("mail-attachment"));
    if (!icon.isNull()) {
        icon.paint(&painter, rect);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QRectF box = QRectF(rect).adjusted(rect.width() * 0.25, 0.5, -rect.width() * 0.25, -0.5);
    const double w = box.width();
    QPainterPath clip;
    clip.moveTo(box.left() + w * 0.75, box.top() + box.height() * 0.3);
    clip.lineTo(box.left() + w * 0.75, box.bottom() - w * 0.5);
    clip.arcTo(QRectF(box.left(), box.bottom() - w, w, w), 0, -180);
    clip.lineTo(box.left(), box.top() + w * 0.5);
    clip.arcTo(QRectF(box.left(), box.top(), w, w), 180, -180);
    clip.lineTo(box.right(), box.bottom() - w * 0.75);
    painter.drawPath(clip);
    painter.restore();
}

} // namespace corvane
