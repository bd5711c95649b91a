#pragma once

#include <QIcon>
#include <QString>

namespace corvane {

// A freedesktop icon by name; themes that ship only symbolic variants (Adwaita) answer the
// "-symbolic" name instead, and `fallback` stands in when the theme has neither.
QIcon themeIcon(const QString& name, const QIcon& fallback = QIcon());

// Makes the installed Adwaita theme answer where the desktop names no icon theme (offscreen,
// minimal sessions). Called once before any window is built.
void useFallbackIconTheme();

} // namespace corvane
