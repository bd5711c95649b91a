#include "app/ui/kit/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextLayout>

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

void ElidedLabel::setMaximumLines(int lines) {
    lines = qMax(1, lines);
    if (maximumLines_ == lines) {
        return;
    }
    maximumLines_ = lines;
    updateGeometry();
    updateShownText();
}

QString ElidedLabel::wrapped(int width, bool* cut) const {
    const QFontMetrics metrics(font());
    width = qMax(1, width);
    if (maximumLines_ == 1) {
        const QString shown = metrics.elidedText(full_, mode_, width);
        *cut = shown != full_;
        return shown;
    }
    QTextLayout layout(full_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    *cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == maximumLines_) {
            // The last line allowed takes the rest of the text, cut to the width.
            const QString rest = full_.mid(line.textStart());
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            *cut = shown != rest;
            lines.append(shown);
            break;
        }
        lines.append(full_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

int ElidedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    bool cut = false;
    const int lines =
        qMax<int>(1, wrapped(width - margins.left() - margins.right() - 2 * margin(), &cut).count(u'\n') + 1);
    return lines * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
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
    bool cut = false;
    const QString shown = wrapped(available, &cut);
    elided_ = cut;
    if (QLabel::text() != shown) {
        QLabel::setText(shown);
    }
    setToolTip(elided_ ? plainToolTip(full_) : QString());
}

} // namespace corvane
