#include "app/ui/kit/FocusRingButton.h"

#include "app/ui/kit/Design.h"

#include <QPainter>

namespace corvane {

void FocusRingButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (hasFocus() && isFlat()) {
        QPainter painter(this);
        Design::paintFocusRing(painter, QRectF(rect()), 6, palette());
    }
}

} // namespace corvane
