/*
 * Keeps weak pointers to the registered main windows and derives the activation policy and the
 * last-window signal from them and from the titled windows the window system lists. Registering
 * and closing recompute the policy at once, except for a suppressed first window, while the
 * last-window check waits for the event loop. observeWindows() hooks up the window system's close
 * reports, once however often it is called. openMainWindow() tries a registered window, then the
 * set action, then the new-window command.
 */
#include "app/state/MainWindows.h"

#include "app/state/AppSettings.h"
#include "app/state/WindowSystem.h"
#include "core/notify/AppLog.h"

#include <QTimer>

#include <algorithm>

namespace corvane {

std::string_view toString(MainWindows::ActivationPolicy policy) {
    return policy == MainWindows::ActivationPolicy::regular ? "regular" : "accessory";
}

MainWindows::MainWindows(WindowSystem& windowSystem, AppSettings& settings,
                         std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent), windowSystem_(windowSystem), settings_(settings),
      trayAvailable_(std::move(trayAvailable)) {}

void MainWindows::dropGone(QObject* also) {
    // The extra window is dropped although it is alive: registerWindow() uses this so that
    // registering twice leaves one entry, windowWillClose() to forget the one that is closing.
    std::erase_if(windows_, [&](const QPointer<QObject>& window) { return !window || window == also; });
}

std::vector<QObject*> MainWindows::registeredWindows() const {
    std::vector<QObject*> alive;
    for (const auto& window : windows_) {
        if (window) {
            alive.push_back(window);
        }
    }
    return alive;
}

void MainWindows::registerWindow(QObject* window) {
    dropGone(window);
    windows_.emplace_back(window);
    if (suppressNextWindow) {
        suppressNextWindow = false;
        AppLog::write("window: launched at login; closing the initial window");
        // The close waits for the event loop, so it does not happen inside the caller's
        // registration. The pointer is guarded because the window may be deleted before then.
        QTimer::singleShot(0, this, [this, window = QPointer<QObject>(window)] {
            if (window) {
                windowSystem_.close(window);
            }
        });
        return;
    }
    updateActivationPolicy(nullptr);
}

void MainWindows::observeWindows() {
    if (observing_) {
        return;
    }
    observing_ = true;
    windowSystem_.observe([this](QObject* window) { windowWillClose(window); },
                          [this] { updateActivationPolicy(nullptr); });
}

void MainWindows::windowWillClose(QObject* window) {
    dropGone(window);
    // The window system may still list the closing window, so it is passed on to be left out of
    // the count. If it was the only one and the tray item is shown, the policy becomes accessory.
    updateActivationPolicy(window);
    Q_EMIT windowClosing();
    // Three windows closing in one turn of the event loop queue a single check, so
    // lastWindowClosed() is sent at most once for them.
    if (!lastWindowCheckQueued_) {
        lastWindowCheckQueued_ = true;
        QTimer::singleShot(0, this, &MainWindows::checkLastWindowClosed);
    }
}

void MainWindows::checkLastWindowClosed() {
    lastWindowCheckQueued_ = false;
    if (visibleWindows().empty() && !isOtherTitledWindowOnScreen(nullptr)) {
        Q_EMIT lastWindowClosed();
    }
}

bool MainWindows::isOtherTitledWindowOnScreen(QObject* closing) const {
    const auto windows = windowSystem_.windows();
    return std::any_of(windows.begin(), windows.end(), [&](QObject* window) {
        return window != closing && windowSystem_.isVisibleOrMinimized(window) &&
               windowSystem_.isTitledWindow(window);
    });
}

void MainWindows::updateActivationPolicy(QObject* closing) {
    const auto registered = registeredWindows();
    // A registered window counts here even while hidden; the others must be titled and either
    // visible or minimized.
    const bool registeredRemains =
        std::any_of(registered.begin(), registered.end(), [&](QObject* window) { return window != closing; });
    if (registeredRemains || isOtherTitledWindowOnScreen(closing)) {
        setActivationPolicy(ActivationPolicy::regular);
    } else {
        setActivationPolicy(isMenuBarItemShown() ? ActivationPolicy::accessory : ActivationPolicy::regular);
    }
}

void MainWindows::setActivationPolicy(ActivationPolicy policy) {
    if (policy_ == policy) {
        return;
    }
    policy_ = policy;
    AppLog::write(LogMessage::of("window: activation policy ", toString(policy)));
}

bool MainWindows::isMenuBarItemShown() const {
    return settings_.showMenuBarExtra() && trayAvailable_();
}

bool MainWindows::openMainWindow() {
    // A flag left over from a login launch would make registerWindow() close the very window being
    // asked for.
    suppressNextWindow = false;
    if (policy_ != ActivationPolicy::regular) {
        setActivationPolicy(ActivationPolicy::regular);
    }
    if (const auto registered = registeredWindows(); !registered.empty()) {
        windowSystem_.bringToFront(registered.front());
    } else if (openWindowAction_) {
        openWindowAction_();
    } else if (windowSystem_.triggerNewWindowCommand()) {
        windowSystem_.activateApplication();
        return true;
    } else {
        AppLog::write("window: no way to open a main window");
        return false;
    }
    windowSystem_.activateApplication();
    return true;
}

void MainWindows::closeWindows() {
    std::vector<QObject*> closing = registeredWindows();
    for (QObject* window : windowSystem_.windows()) {
        if (windowSystem_.isVisibleOrMinimized(window) && windowSystem_.isTitledWindow(window)) {
            closing.push_back(window);
        }
    }
    // Guarded before the first close, because closing one window can delete another, and a window
    // that is both registered and titled is in the list twice.
    std::vector<QPointer<QObject>> guarded(closing.begin(), closing.end());
    for (const auto& window : guarded) {
        if (window) {
            windowSystem_.close(window);
        }
    }
}

std::vector<QObject*> MainWindows::visibleWindows() const {
    std::vector<QObject*> visible;
    for (QObject* window : registeredWindows()) {
        if (windowSystem_.isVisibleOrMinimized(window)) {
            visible.push_back(window);
        }
    }
    return visible;
}

bool MainWindows::hasOpenWindow() const {
    return !visibleWindows().empty() || isOtherTitledWindowOnScreen(nullptr);
}

bool MainWindows::hasRegisteredWindow() const {
    return !registeredWindows().empty();
}

bool MainWindows::isFrontmostWithVisibleWindow() const {
    if (!windowSystem_.isApplicationActive()) {
        return false;
    }
    const auto registered = registeredWindows();
    return std::any_of(registered.begin(), registered.end(), [&](QObject* window) {
        // Minimized windows pass the first test and are taken out by the second, so an active
        // application with nothing but minimized windows gives false.
        return windowSystem_.isVisibleOrMinimized(window) && !windowSystem_.isMinimized(window);
    });
}

} // namespace corvane
