#include "app/ui/kit/TabChain.h"

#include <QWidget>

#include <vector>

namespace corvane {

namespace {

bool isTabStop(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) != 0;
}

} // namespace

void keepTabStopsInPlace(QWidget* container, QWidget* content) {
    QWidget* previous = nullptr;
    for (QWidget* widget = container->previousInFocusChain(); widget != container;
         widget = widget->previousInFocusChain()) {
        if (widget != content && !content->isAncestorOf(widget) && isTabStop(widget)) {
            previous = widget;
            break;
        }
    }
    if (!previous) {
        return;
    }
    std::vector<QWidget*> stops;
    for (QWidget* widget = content->nextInFocusChain(); widget != content;
         widget = widget->nextInFocusChain()) {
        if (content->isAncestorOf(widget) && isTabStop(widget)) {
            stops.push_back(widget);
        }
    }
    for (QWidget* stop : stops) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

} // namespace corvane
