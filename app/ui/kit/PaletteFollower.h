#pragma once

#include <QIcon>
#include <QSize>

#include <functional>

class QLabel;
class QWidget;

namespace corvane {

// Runs `apply` now and again after each change of `widget`'s palette (the desktop switching
// between light and dark while Corvane runs), for what a widget computes from the palette once:
// a secondary text colour, a symbol's tinted pixmap. The repeat waits for the event loop, so
// every widget's palette has followed the change by then.
void followPalette(QWidget* widget, std::function<void()> apply);

// `label` shows `icon` at `size` in `mode`, drawn again when the palette changes: a symbolic
// icon takes the palette's text colour when its pixmap is made.
void showSymbol(QLabel* label, const QIcon& icon, QSize size, QIcon::Mode mode = QIcon::Normal);

} // namespace corvane
