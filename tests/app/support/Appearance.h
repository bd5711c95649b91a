#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace corvane::testing {

// The two appearances a desktop gives: a light palette (Adwaita's) and a dark one
// (Adwaita:dark's), with every role set so nothing falls back to Qt's own light defaults.
enum class Appearance { light, dark };
QPalette palette(Appearance appearance);
QString toString(Appearance appearance);

// Sets the application's palette for the life of the object and restores the one before.
class AppearanceScope {
public:
    explicit AppearanceScope(Appearance appearance);
    ~AppearanceScope();
    AppearanceScope(const AppearanceScope&) = delete;
    AppearanceScope& operator=(const AppearanceScope&) = delete;

private:
    QPalette previous_;
};

// WCAG 2's contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& first, const QColor& second);

// Text drawn over a plain background in `area` of `image`: the background is the most common
// colour there, the text the pixel that differs from it most. Empty areas give ratio 1.
struct TextContrast {
    QColor background;
    QColor text;
    double ratio = 1.0;
};
TextContrast sampleTextContrast(const QImage& image, const QRect& area);

// The widget as drawn inside its window, for sampling.
QImage grabInWindow(QWidget* widget, QRect* area);

// The visible, enabled label and button texts inside `window` whose sampled contrast is below
// `minimum`, described for a failure message.
std::vector<std::string> lowContrastTexts(QWidget* window, double minimum);
// The same for icon-only tool buttons (the bell, "⋮"); graphics ask 3:1.
std::vector<std::string> lowContrastIcons(QWidget* window, double minimum);
// The same for labels that show a symbol (a pixmap) on the window's own background.
std::vector<std::string> lowContrastSymbols(QWidget* window, double minimum);

} // namespace corvane::testing
