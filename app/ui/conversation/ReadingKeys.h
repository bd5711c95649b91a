#pragma once

class QKeyEvent;
class QScrollBar;

namespace corvane {

// The keys a browser reads a page with: Space and Page Down a page on, Shift+Space and Page Up a
// page back (keeping a little of the last page in view), Home and End to the ends.
bool isReadingKey(const QKeyEvent& key);
// Moves `bar` as the key reads a page `visibleHeight` tall; false for any other key.
bool scrollForReadingKey(QScrollBar& bar, int visibleHeight, const QKeyEvent& key);

} // namespace corvane
