#include "app/ui/conversation/ReadingKeys.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

namespace corvane {
namespace {

enum class Move { none, pageDown, pageUp, top, end };

Move readingMove(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    switch (key.key()) {
    case Qt::Key_Space:
        return modifiers == Qt::NoModifier      ? Move::pageDown
               : modifiers == Qt::ShiftModifier ? Move::pageUp
                                                : Move::none;
    case Qt::Key_PageDown:
        return modifiers == Qt::NoModifier ? Move::pageDown : Move::none;
    case Qt::Key_PageUp:
        return modifiers == Qt::NoModifier ? Move::pageUp : Move::none;
    case Qt::Key_Home:
        return modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier ? Move::top : Move::none;
    case Qt::Key_End:
        return modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier ? Move::end : Move::none;
    default:
        return Move::none;
    }
}

} // namespace

bool isReadingKey(const QKeyEvent& key) {
    return readingMove(key) != Move::none;
}

bool scrollForReadingKey(QScrollBar& bar, int visibleHeight, const QKeyEvent& key) {
    // A page keeps the last lines of the one before in view, as browsers do.
    const int page = std::max({1, visibleHeight * 7 / 8, visibleHeight - 40});
    switch (readingMove(key)) {
    case Move::none:
        return false;
    case Move::pageDown:
        bar.setValue(bar.value() + page);
        break;
    case Move::pageUp:
        bar.setValue(bar.value() - page);
        break;
    case Move::top:
        bar.setValue(bar.minimum());
        break;
    case Move::end:
        bar.setValue(bar.maximum());
        break;
    }
    return true;
}

} // namespace corvane
