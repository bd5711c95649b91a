#pragma once

#include <QColor>
#include <QPalette>

namespace corvane {

// The shared design colours, taken from the palette at paint time so light and dark themes
// follow.
namespace Design {
QColor separator(const QPalette& palette);
QColor secondaryText(const QPalette& palette);
QColor tertiaryLabel(const QPalette& palette);
QColor tertiaryFill(const QPalette& palette);
QColor quaternaryFill(const QPalette& palette);
QColor quinaryFill(const QPalette& palette);
QColor accent(const QPalette& palette);
QColor warningFill();
QColor warningStroke();
} // namespace Design

} // namespace corvane
