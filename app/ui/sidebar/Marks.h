#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QPainter;
class QPalette;

namespace corvane {

// The small marks every list of the main window shares, drawn straight onto a painter.

// A round avatar in the address's account colour with its initials in white.
void paintAccountAvatar(QPainter& painter, const QRect& bounds, const QString& email);

// A round label swatch with a thin separator-coloured outline.
void paintLabelSwatch(QPainter& painter, const QRect& bounds, const QColor& color, const QPalette& palette);

// The orange attention mark of a row whose account or Smart Folder has a notification.
void paintAttentionMark(QPainter& painter, const QRect& bounds);

// A 1-pixel separator line across `bounds`, `inset` short of each end.
void paintDivider(QPainter& painter, const QRect& bounds, int inset, const QPalette& palette);

} // namespace corvane
