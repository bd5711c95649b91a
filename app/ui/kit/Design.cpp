#include "app/ui/kit/Design.h"

#include "app/ui/kit/PaletteFollower.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <QVariant>
#include <QWidget>

namespace corvane::Design {

namespace {

// Set on a widget whose secondary text already follows the palette.
constexpr const char* followedProperty = "corvaneSecondaryTextFollowed";
// Whether the widget shows secondary text now.
constexpr const char* secondaryTextProperty = "corvaneSecondaryText";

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
    // 0.75 keeps 4.5:1 against the window in light and dark palettes, small text included.
    return textWithAlpha(palette, 0.75f);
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

void useSecondaryText(QWidget* widget) {
    const auto apply = [widget] {
        if (!widget->property(secondaryTextProperty).toBool()) {
            return;
        }
        // From the colours the widget inherits: its own text colour is the secondary one.
        const QPalette inherited =
            widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette(widget);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, secondaryText(inherited));
        palette.setColor(QPalette::Text, secondaryText(inherited));
        widget->setPalette(palette);
    };
    if (!widget->property(followedProperty).toBool()) {
        widget->setProperty(followedProperty, true);
        widget->setProperty(secondaryTextProperty, true);
        followPalette(widget, apply);
    } else {
        widget->setProperty(secondaryTextProperty, true);
        apply();
    }
}

void usePrimaryText(QWidget* widget) {
    widget->setProperty(secondaryTextProperty, false);
    widget->setPalette(QPalette());
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}
QColor orange(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0);
}
void paintFocusRing(QPainter& painter, const QRectF& bounds, qreal radius, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(accent(palette), 2));
    painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void paintRowFocus(QPainter& painter, const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_HasFocus)) {
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        QPen(selected ? option.palette.color(QPalette::HighlightedText) : accent(option.palette), 2));
    painter.drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 4, 4);
    painter.restore();
}

QIcon dotIcon(const QColor& color) {
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const qreal inset = size * 0.2;
        painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace corvane::Design
