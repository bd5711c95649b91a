#include "app/ui/kit/Design.h"

namespace corvane::Design {

namespace {

QColor textWithAlpha(const QPalette& palette, float alpha) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

} // namespace

QColor separator(const QPalette& palette) {
    return textWithAlpha(palette, 0.15f);
}
QColor secondaryText(const QPalette& palette) {
    return textWithAlpha(palette, 0.55f);
}
QColor tertiaryLabel(const QPalette& palette) {
    return textWithAlpha(palette, 0.35f);
}
QColor tertiaryFill(const QPalette& palette) {
    return textWithAlpha(palette, 0.11f);
}
QColor quaternaryFill(const QPalette& palette) {
    return textWithAlpha(palette, 0.06f);
}
QColor quinaryFill(const QPalette& palette) {
    return textWithAlpha(palette, 0.03f);
}
QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}
QColor warningFill() {
    return QColor::fromRgbF(1.0f, 0.8f, 0.0f, 0.15f);
}
QColor warningStroke() {
    return QColor::fromRgbF(1.0f, 0.8f, 0.0f, 0.4f);
}

} // namespace corvane::Design
