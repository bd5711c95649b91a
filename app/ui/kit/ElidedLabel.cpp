#include "app/ui/kit/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextDocument>

namespace corvane {

QString plainToolTip(const QString& text) {
    // A tooltip that looks like markup is drawn as markup; escaping it keeps it as typed.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(parent) {
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    // A name is one line: a pasted line break must not make the label grow.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (flat == full_) {
        return;
    }
    full_ = flat;
    updateGeometry();
    updateShownText();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    if (mode_ == mode) {
        return;
    }
    mode_ = mode;
    updateShownText();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int width = metrics.horizontalAdvance(QStringLiteral("…")) + metrics.averageCharWidth() * 2;
    return {qMin(width, sizeHint().width()) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(full_) + 2 * margin() + margins.left() + margins.right(),
            metrics.height() + 2 * margin() + margins.top() + margins.bottom()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateShownText();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateShownText();
    }
}

void ElidedLabel::updateShownText() {
    const int available = contentsRect().width() - 2 * margin();
    const QString shown = QFontMetrics(font()).elidedText(full_, mode_, qMax(0, available));
    elided_ = shown != full_;
    if (QLabel::text() != shown) {
        QLabel::setText(shown);
    }
    setToolTip(elided_ ? plainToolTip(full_) : QString());
}

} // namespace corvane
