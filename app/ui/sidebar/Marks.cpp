#include "app/ui/sidebar/Marks.h"

#include "app/ui/kit/Design.h"
#include "app/ui/kit/LabelNames.h"
#include "app/ui/sidebar/ViewKit.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace corvane {

void paintAccountAvatar(QPainter& painter, const QRect& bounds, const QString& email) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accountColor(email.toStdString()));
    painter.drawEllipse(bounds);
    QFont font = painter.font();
    font.setPixelSize(std::max(static_cast<int>(0.38 * bounds.height()), 8));
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(bounds, Qt::AlignCenter, QString::fromStdString(accountInitials(email.toStdString())));
    painter.restore();
}

void paintLabelSwatch(QPainter& painter, const QRect& bounds, const QColor& color, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(QPen(Design::separator(palette), 0.5));
    painter.drawEllipse(QRectF(bounds));
    painter.restore();
}

void paintAttentionMark(QPainter& painter, const QRect& bounds) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 149, 0));
    painter.drawEllipse(bounds);
    painter.setPen(QPen(Qt::white, std::max(1.5, bounds.width() / 7.0), Qt::SolidLine, Qt::RoundCap));
    const QPointF centre = QRectF(bounds).center();
    const double half = bounds.height() / 2.0;
    painter.drawLine(QPointF(centre.x(), centre.y() - half * 0.5),
                     QPointF(centre.x(), centre.y() + half * 0.12));
    painter.drawPoint(QPointF(centre.x(), centre.y() + half * 0.5));
    painter.restore();
}

void paintDivider(QPainter& painter, const QRect& bounds, int inset, const QPalette& palette) {
    painter.fillRect(QRect(bounds.left() + inset, bounds.center().y(), bounds.width() - 2 * inset, 1),
                     Design::separator(palette));
}

} // namespace corvane
