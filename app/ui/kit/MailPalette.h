#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>

class QPainter;
class QRect;

namespace corvane {

// Fonts and symbols shared by the mail list's pieces; their colours are the shared Design ones.
enum class MailFont { body, callout, caption };
// The base font at the size of a text style (callout a little smaller than body, caption smaller still).
QFont mailFont(const QFont& base, MailFont style, bool semibold = false);

// The paperclip symbol in `rect`: the theme's icon, or a drawn clip where the theme has none.
void paintPaperclip(QPainter& painter, const QRect& rect, const QColor& colour);

} // namespace corvane
