#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>

class QPainter;
class QWidget;
class QRectF;
class QStyleOptionViewItem;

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
// Secondary text (a caption, a size, an age) in `widget`: secondaryText() of its palette, which
// reads at 4.5:1 on the window in light and dark themes, unlike most themes' placeholder colour.
// It follows later palette changes too.
void useSecondaryText(QWidget* widget);
// Back to the inherited text colours after useSecondaryText().
void usePrimaryText(QWidget* widget);
// The system orange, lighter on a dark background.
QColor orange(const QPalette& palette);
// Whether the palette is a dark appearance (light text on a dark window).
bool isDark(const QPalette& palette);
// A filled round dot of `color`, for status marks.
QIcon dotIcon(const QColor& color);
// The keyboard focus ring of a control that draws itself: the accent colour, 2 px, just inside
// `bounds`.
void paintFocusRing(QPainter& painter, const QRectF& bounds, qreal radius, const QPalette& palette);
// The keyboard focus on the current row of a list that has it (State_HasFocus), as on a control: a
// 2 px ring just inside the row, in the accent, or in the selection's text colour on a selected row,
// where the accent would not show. The style's own dotted rectangle barely differs from the
// selection, so a delegate clears State_HasFocus for the style and draws this instead.
void paintRowFocus(QPainter& painter, const QStyleOptionViewItem& option);
} // namespace Design

} // namespace corvane
