#pragma once

#include <QObject>

#include <functional>
#include <vector>

namespace corvane {

// What the window registry needs of the desktop's windows, so it can be tested without a
// display. The widget layer implements it over top-level widgets; a window is named by its
// QObject.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Every top-level window of the application, main windows or not.
    virtual std::vector<QObject*> windows() const = 0;
    // Shown on screen or minimised.
    virtual bool isVisibleOrMinimized(QObject* window) const = 0;
    virtual bool isMinimized(QObject* window) const = 0;
    // Has a title bar and is a real window, not a dialog, tool panel or popup.
    virtual bool isTitledWindow(QObject* window) const = 0;
    // Restores it when minimised, raises it and gives it the keyboard focus.
    virtual void bringToFront(QObject* window) = 0;
    virtual void close(QObject* window) = 0;
    virtual bool isApplicationActive() const = 0;
    virtual void activateApplication() = 0;
    // Triggers the enabled "New Window" command (Ctrl+Alt+N) of a menu when one exists.
    virtual bool triggerNewWindowCommand() = 0;
    // Calls `willClose` before any window of the application closes and `becameActive` when
    // one becomes the active window.
    virtual void observe(std::function<void(QObject*)> willClose, std::function<void()> becameActive) = 0;
};

} // namespace corvane
