/*
 * Paints the rule cards and their dividers from palette colours. The card's setters store a flag
 * and request a repaint, and the paint handler then layers base, fill and outline according to the
 * flags.
 */
#include "app/ui/rules/RuleDesign.h"

#include "app/ui/kit/Design.h"
#include "core/platform/AsciiText.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

RuleCard::RuleCard(QWidget* parent) : QFrame(parent) {}

void RuleCard::setLifted(bool lifted) {
    lifted_ = lifted;
    update();
}

void RuleCard::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    update();
}

void RuleCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, 10, 10);
    // The base goes under the fill so that rows beneath a lifted card do not show through.
    if (lifted_) {
        painter.fillPath(shape, palette().color(QPalette::Base));
    }
    painter.fillPath(shape, Design::quinaryFill(palette()));
    const double width = highlighted_ ? 2 : 1;
    painter.setPen(QPen(highlighted_ ? Design::accent(palette()) : Design::separator(palette()), width));
    // A pen straddles its path, so the outline moves inwards by half its width: 1 px when
    // highlighted, 0.5 otherwise.
    painter.drawRoundedRect(bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
}

RuleCardDivider::RuleCardDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RuleCardDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Design::separator(palette()));
}

} // namespace corvane
