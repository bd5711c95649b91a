#pragma once

class QKeyEvent;
class QWidget;

namespace corvane {

// The keys every window of Corvane answers: Ctrl+W (and the desktop's own Close key) closes
// it; with `escapeCloses`, so does Esc once nothing inside the window has used the key (an
// open popup, a field that clears, a page that handles it).
void installWindowKeys(QWidget* window, bool escapeCloses);

// Whether `key` is one of the keys that close a window (Ctrl+W, the desktop's Close key), for a
// window that must take them before a shortcut does: a tool window, whose parent window's own
// Ctrl+W is in context while it is active.
bool isCloseWindowKey(const QKeyEvent& key);

} // namespace corvane
