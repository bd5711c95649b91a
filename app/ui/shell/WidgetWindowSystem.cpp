#include "app/ui/shell/WidgetWindowSystem.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

namespace corvane {

namespace {

QWidget* widget(QObject* window) {
    return qobject_cast<QWidget*>(window);
}

} // namespace

std::vector<QObject*> WidgetWindowSystem::windows() const {
    std::vector<QObject*> windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isWindow()) {
            windows.push_back(top);
        }
    }
    return windows;
}

bool WidgetWindowSystem::isVisibleOrMinimized(QObject* window) const {
    const QWidget* top = widget(window);
    return top && (top->isVisible() || top->isMinimized());
}

bool WidgetWindowSystem::isMinimized(QObject* window) const {
    const QWidget* top = widget(window);
    return top && top->isMinimized();
}

bool WidgetWindowSystem::isTitledWindow(QObject* window) const {
    const QWidget* top = widget(window);
    if (!top) {
        return false;
    }
    const Qt::WindowType type = top->windowType();
    return type == Qt::Window && !top->windowFlags().testFlag(Qt::FramelessWindowHint);
}

void WidgetWindowSystem::bringToFront(QObject* window) {
    QWidget* top = widget(window);
    if (!top) {
        return;
    }
    if (top->isMinimized()) {
        top->showNormal();
    }
    top->show();
    top->raise();
    top->activateWindow();
}

void WidgetWindowSystem::close(QObject* window) {
    if (QWidget* top = widget(window)) {
        top->close();
    }
}

bool WidgetWindowSystem::isApplicationActive() const {
    return QApplication::applicationState() == Qt::ApplicationActive;
}

void WidgetWindowSystem::activateApplication() {
    if (QWidget* active = QApplication::activeWindow()) {
        active->raise();
    }
}

bool WidgetWindowSystem::triggerNewWindowCommand() {
    const QKeySequence newWindow(Qt::CTRL | Qt::ALT | Qt::Key_N);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QAction* action : top->findChildren<QAction*>()) {
            if (action->shortcut() == newWindow && action->isEnabled() && !action->menu()) {
                action->trigger();
                return true;
            }
        }
    }
    return false;
}

void WidgetWindowSystem::observe(std::function<void(QObject*)> willClose,
                                 std::function<void()> becameActive) {
    willClose_ = std::move(willClose);
    becameActive_ = std::move(becameActive);
    qApp->installEventFilter(this);
}

bool WidgetWindowSystem::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the process passes here, some to objects still being built inside Qt's own
    // libraries (the web engine's request jobs): only the two events of windows are looked at.
    const QEvent::Type type = event->type();
    if (type != QEvent::Close && type != QEvent::WindowActivate) {
        return QObject::eventFilter(watched, event);
    }
    QWidget* top = widget(watched);
    if (top && top->isWindow()) {
        if (type == QEvent::Close && willClose_) {
            willClose_(top);
        } else if (type == QEvent::WindowActivate && becameActive_) {
            becameActive_();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
