#include "app/ui/mail/MailPalette.h"

#include "app/ui/shell/ThemeIcon.h"

namespace corvane {

namespace {

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

QColor separatorColor(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.15);
}

QColor secondaryTextColor(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.55);
}

QColor quaternaryFill(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.08);
}

QColor warningFill() {
    return withAlpha(QColor(255, 204, 0), 0.15);
}

QColor warningStroke() {
    return withAlpha(QColor(255, 204, 0), 0.4);
}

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

QIcon paperclipIcon() {
    return themeIcon(QStringLiteral("mail-attachment"));
}

} // namespace corvane
