#include "app/ui/kit/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// A name is one line: a pasted line break must not make the label grow.
QString flattened(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

} // namespace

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
    const QString flat = flattened(text);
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

void ElidedLabel::setNames(QStringList names) {
    names.removeAll(QString());
    for (QString& name : names) {
        name = flattened(name);
    }
    // The longest first, so a name inside another is not cut out of it.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    if (names == names_) {
        return;
    }
    names_ = std::move(names);
    updateShownText();
}

QString ElidedLabel::withNamesCut(int nameWidth) const {
    const QFontMetrics metrics(font());
    QString text = full_;
    for (const QString& name : names_) {
        if (metrics.horizontalAdvance(name) > nameWidth) {
            text.replace(name, metrics.elidedText(name, Qt::ElideMiddle, nameWidth));
        }
    }
    return text;
}

QString ElidedLabel::wrapped(int width, bool* cut) const {
    width = qMax(1, width);
    const QString whole = laidOut(full_, width, cut);
    if (!*cut || names_.isEmpty()) {
        return whole;
    }
    // The widest cut of the names with which the sentence fits; a few letters of each at least.
    const QFontMetrics metrics(font());
    const int narrowest = metrics.horizontalAdvance(QStringLiteral("…")) + metrics.averageCharWidth() * 3;
    int widest = 0;
    for (const QString& name : names_) {
        widest = qMax(widest, metrics.horizontalAdvance(name) - 1);
    }
    QString shown;
    bool shownCut = true;
    for (int low = narrowest, high = widest; low <= high;) {
        const int middle = low + (high - low) / 2;
        bool middleCut = false;
        QString candidate = laidOut(withNamesCut(middle), width, &middleCut);
        if (middleCut) {
            high = middle - 1;
        } else {
            shown = std::move(candidate);
            shownCut = false;
            low = middle + 1;
        }
    }
    *cut = true;
    // Only where even the shortest names leave no room is the sentence itself cut.
    return shownCut ? laidOut(withNamesCut(narrowest), width, &shownCut) : shown;
}

QString ElidedLabel::laidOut(const QString& text, int width, bool* cut) const {
    const QFontMetrics metrics(font());
    if (maximumLines_ == 1) {
        const QString shown = metrics.elidedText(text, mode_, width);
        *cut = shown != text;
        return shown;
    }
    QTextLayout layout(text, font());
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
            const QString rest = text.mid(line.textStart());
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            *cut = shown != rest;
            lines.append(shown);
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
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
    // Rounded up: the eliding measures the fractional width, and a text given its rounded-down
    // width is cut.
    const auto width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
    return {width + 2 * margin() + margins.left() + margins.right(),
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
