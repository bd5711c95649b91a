#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace corvane {

class AppSettings;

// Opens `window` on the screen under the pointer (where the user just acted), centred inside the
// part of that screen the desktop leaves free, at the size the user last gave a window of this
// kind or else at `preferred`, never larger than that free part. Its frame counts: once the window
// manager has framed it, a frame that sticks out of the free part moves it in (and shrinks it,
// when it must). The size the user gives it is kept in `settings` when it closes; its position
// is not.
void fitToScreen(QWidget* window, AppSettings& settings, const QString& kind, QSize preferred);
// The same without remembering: the window opens at `preferred` or as large as the screen lets it.
void fitToScreen(QWidget* window, QSize preferred);

// Where the window's own area goes so that its frame (`frame` around it) is centred inside
// `available`: as large as `wanted` where there is room, never below `minimum` (a minimum larger
// than the room still opens the window, at the room's top-left).
QRect fittedClientRect(const QRect& available, const QMargins& frame, QSize wanted, QSize minimum);

} // namespace corvane
