#include "app/ui/rules/RuleDesign.h"

#include "core/platform/AsciiText.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace ruleDesign {

namespace {
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}
} // namespace

QColor separator(const QWidget* widget) {
    return withAlpha(widget->palette().color(QPalette::WindowText), 0.16);
}
QColor tertiaryFill(const QWidget* widget) {
    return withAlpha(widget->palette().color(QPalette::WindowText), 0.10);
}
QColor quaternaryFill(const QWidget* widget) {
    return withAlpha(widget->palette().color(QPalette::WindowText), 0.06);
}
QColor quinaryFill(const QWidget* widget) {
    return withAlpha(widget->palette().color(QPalette::WindowText), 0.03);
}
QColor accent(const QWidget* widget) {
    return widget->palette().color(QPalette::Highlight);
}
QColor secondaryText(const QWidget* widget) {
    return withAlpha(widget->palette().color(QPalette::WindowText), 0.55);
}

} // namespace ruleDesign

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
    if (lifted_) {
        painter.fillPath(shape, palette().color(QPalette::Base));
    }
    painter.fillPath(shape, ruleDesign::quinaryFill(this));
    const double width = highlighted_ ? 2 : 1;
    painter.setPen(QPen(highlighted_ ? ruleDesign::accent(this) : ruleDesign::separator(this), width));
    painter.drawRoundedRect(bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
}

RuleCardDivider::RuleCardDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RuleCardDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ruleDesign::separator(this));
}

} // namespace corvane
