#pragma once

class QWidget;

namespace corvane {

// The keys every window of Corvane answers: Ctrl+W (and the desktop's own Close key) closes
// it; with `escapeCloses`, so does Esc once nothing inside the window has used the key (an
// open popup, a field that clears, a page that handles it).
void installWindowKeys(QWidget* window, bool escapeCloses);

} // namespace corvane
