#include "app/ui/kit/HairlineDivider.h"

#include "app/ui/kit/Design.h"
#include "app/ui/kit/MailPalette.h"

#include <QPainter>

namespace corvane {

HairlineDivider::HairlineDivider(Qt::Orientation axis, QWidget* parent) : QWidget(parent) {
    if (axis == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HairlineDivider::paintHorizontal(QPainter& painter, const QRect& rect, const QPalette& palette) {
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), Design::separator(palette));
}

void HairlineDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Design::separator(palette()));
}

} // namespace corvane
