#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace corvane {

class AppSettings;

// Opens `window` on the screen under the pointer (where the user just acted), centred inside the
// part of that screen the desktop leaves free, at the size the user last gave a window of this
// kind or else at `preferred`, never larger than that free part. The size the user gives it is
// kept in `settings` when it closes; its position is not.
void fitToScreen(QWidget* window, AppSettings& settings, const QString& kind, QSize preferred);

} // namespace corvane
