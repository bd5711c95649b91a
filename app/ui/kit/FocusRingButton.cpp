#include "app/ui/kit/FocusRingButton.h"

#include "app/ui/kit/Design.h"

#include <QLayout>
#include <QPainter>

namespace corvane {

QSize FocusRingButton::sizeHint() const {
    return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint();
}

QSize FocusRingButton::minimumSizeHint() const {
    return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
}

void FocusRingButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (hasFocus() && isFlat()) {
        QPainter painter(this);
        Design::paintFocusRing(painter, QRectF(rect()), 6, palette());
    }
}

} // namespace corvane
