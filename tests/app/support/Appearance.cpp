#include "tests/app/support/Appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <cmath>
#include <map>

namespace corvane::testing {

QPalette palette(Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    const QColor window = dark ? QColor("#242424") : QColor("#f6f5f4");
    const QColor text = dark ? QColor("#ffffff") : QColor("#000000");
    const QColor base = dark ? QColor("#1e1e1e") : QColor("#ffffff");
    const QColor button = dark ? QColor("#353535") : QColor("#ededed");
    QPalette result(text, button, dark ? QColor("#4a4a4a") : QColor("#ffffff"),
                    dark ? QColor("#111111") : QColor("#b0b0b0"),
                    dark ? QColor("#2a2a2a") : QColor("#d0d0d0"), text,
                    dark ? QColor("#ffffff") : QColor("#ffffff"), base, window);
    result.setColor(QPalette::WindowText, dark ? QColor("#eeeeec") : QColor("#2e3436"));
    result.setColor(QPalette::Text, dark ? QColor("#eeeeec") : QColor("#2e3436"));
    result.setColor(QPalette::ButtonText, dark ? QColor("#eeeeec") : QColor("#2e3436"));
    result.setColor(QPalette::AlternateBase, dark ? QColor("#2a2a2a") : QColor("#f4f4f4"));
    result.setColor(QPalette::Highlight, QColor("#3584e4"));
    result.setColor(QPalette::HighlightedText, QColor("#ffffff"));
    result.setColor(QPalette::Link, dark ? QColor("#78aeed") : QColor("#1b6acb"));
    result.setColor(QPalette::LinkVisited, dark ? QColor("#c061cb") : QColor("#813d9c"));
    // As Qt derives it when the theme gives none: the text at half opacity, fit for a field's hint
    // and well under 4.5:1.
    QColor placeholder = result.color(QPalette::Text);
    placeholder.setAlpha(128);
    result.setColor(QPalette::PlaceholderText, placeholder);
    result.setColor(QPalette::ToolTipBase, dark ? QColor("#303030") : QColor("#ffffdc"));
    result.setColor(QPalette::ToolTipText, dark ? QColor("#eeeeec") : QColor("#000000"));
    result.setColor(QPalette::Disabled, QPalette::WindowText, dark ? QColor("#8a8a8a") : QColor("#8b8e8f"));
    result.setColor(QPalette::Disabled, QPalette::Text, dark ? QColor("#8a8a8a") : QColor("#8b8e8f"));
    result.setColor(QPalette::Disabled, QPalette::ButtonText, dark ? QColor("#8a8a8a") : QColor("#8b8e8f"));
    return result;
}

QString toString(Appearance appearance) {
    return appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

AppearanceScope::AppearanceScope(Appearance appearance) : previous_(QApplication::palette()) {
    QApplication::setPalette(palette(appearance));
}

AppearanceScope::~AppearanceScope() {
    QApplication::setPalette(previous_);
}

namespace {

double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

} // namespace

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TextContrast sampleTextContrast(const QImage& image, const QRect& area) {
    const QRect inside = area.intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    if (counts.empty()) {
        return {};
    }
    QRgb background = counts.begin()->first;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            background = colour;
        }
    }
    TextContrast result{QColor(background), QColor(background), 1.0};
    for (const auto& [colour, count] : counts) {
        const double ratio = contrastRatio(QColor(background), QColor(colour));
        if (ratio > result.ratio) {
            result.ratio = ratio;
            result.text = QColor(colour);
        }
    }
    return result;
}

QImage grabInWindow(QWidget* widget, QRect* area) {
    QWidget* window = widget->window();
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    const QPoint origin = widget->mapTo(window, QPoint(0, 0));
    *area = QRect(QPointF(origin * ratio).toPoint(), QSizeF(QSizeF(widget->size()) * ratio).toSize());
    return image;
}

std::vector<std::string> lowContrastTexts(QWidget* window, double minimum) {
    std::vector<std::string> failures;
    std::vector<QWidget*> texts;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisibleTo(window) && !label->text().trimmed().isEmpty() && label->isEnabled()) {
            texts.push_back(label);
        }
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(window) && !button->text().trimmed().isEmpty() && button->isEnabled()) {
            texts.push_back(button);
        }
    }
    for (QWidget* widget : texts) {
        QRect area;
        const QImage image = grabInWindow(widget, &area);
        const TextContrast contrast = sampleTextContrast(image, area);
        if (contrast.ratio < minimum) {
            const QString text = qobject_cast<QLabel*>(widget)
                                     ? qobject_cast<QLabel*>(widget)->text()
                                     : qobject_cast<QAbstractButton*>(widget)->text();
            failures.push_back(QStringLiteral("%1 “%2”: %3 on %4, %5:1")
                                   .arg(widget->metaObject()->className(), text.left(40),
                                        contrast.text.name(), contrast.background.name())
                                   .arg(contrast.ratio, 0, 'f', 2)
                                   .toStdString());
        }
    }
    return failures;
}

std::vector<std::string> lowContrastIcons(QWidget* window, double minimum) {
    std::vector<std::string> failures;
    for (QToolButton* button : window->findChildren<QToolButton*>()) {
        if (!button->isVisibleTo(window) || button->icon().isNull() || !button->text().isEmpty() ||
            !button->isEnabled() || button->width() < 8) {
            continue;
        }
        QRect area;
        const QImage image = grabInWindow(button, &area);
        const TextContrast contrast = sampleTextContrast(image, area);
        if (contrast.ratio < minimum) {
            failures.push_back(QStringLiteral("%1 “%2”: %3 on %4, %5:1")
                                   .arg(button->objectName(), button->toolTip().left(40),
                                        contrast.text.name(), contrast.background.name())
                                   .arg(contrast.ratio, 0, 'f', 2)
                                   .toStdString());
        }
    }
    return failures;
}

std::vector<std::string> lowContrastSymbols(QWidget* window, double minimum) {
    std::vector<std::string> failures;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // A symbol on a painted badge of its own (a coloured circle) is left to its design.
        if (!label->isVisibleTo(window) || label->pixmap().isNull() || !label->isEnabled() ||
            !label->styleSheet().isEmpty()) {
            continue;
        }
        QRect area;
        const QImage image = grabInWindow(label, &area);
        const TextContrast contrast = sampleTextContrast(image, area);
        if (contrast.ratio < minimum) {
            failures.push_back(QStringLiteral("symbol %1 in %2: %3 on %4, %5:1")
                                   .arg(label->objectName(), label->parentWidget()->metaObject()->className(),
                                        contrast.text.name(), contrast.background.name())
                                   .arg(contrast.ratio, 0, 'f', 2)
                                   .toStdString());
        }
    }
    return failures;
}

} // namespace corvane::testing
