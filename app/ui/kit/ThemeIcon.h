#pragma once

#include <QIcon>
#include <QString>

namespace corvane {

// A freedesktop icon by name; themes that ship only symbolic variants (Adwaita) answer the
// "-symbolic" name instead, and `fallback` stands in when the theme has neither. A symbolic icon
// is drawn in the palette's text colour, light or dark.
QIcon themeIcon(const QString& name, const QIcon& fallback = QIcon());

// `source`, a one-colour icon, drawn in the palette's text colour whenever it is painted.
QIcon symbolicIcon(const QIcon& source);

// The symbols of a rule's two kinds of condition: a Gmail label (a tag) and the date received.
QIcon labelSymbol();
QIcon dateSymbol();

// Makes the installed Adwaita theme answer where the desktop names no icon theme (offscreen,
// minimal sessions). Called once before any window is built.
void useFallbackIconTheme();

} // namespace corvane
