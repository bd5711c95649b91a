#include "tests/app/support/FakeWindowSystem.h"

#include <algorithm>

namespace corvane::testing {

namespace {
FakeWindow* fake(QObject* window) {
    return qobject_cast<FakeWindow*>(window);
}
} // namespace

FakeWindow* FakeWindowSystem::add(bool titled) {
    windows_.push_back(std::make_unique<FakeWindow>());
    windows_.back()->titled = titled;
    return windows_.back().get();
}

void FakeWindowSystem::closeNow(FakeWindow* window) {
    if (willClose) {
        willClose(window);
    }
    std::erase_if(windows_, [&](const auto& owned) { return owned.get() == window; });
}

std::vector<QObject*> FakeWindowSystem::windows() const {
    std::vector<QObject*> all;
    for (const auto& window : windows_) {
        all.push_back(window.get());
    }
    return all;
}

bool FakeWindowSystem::isVisibleOrMinimized(QObject* window) const {
    return fake(window) && (fake(window)->visible || fake(window)->minimized);
}

bool FakeWindowSystem::isMinimized(QObject* window) const {
    return fake(window) && fake(window)->minimized;
}

bool FakeWindowSystem::isTitledWindow(QObject* window) const {
    return fake(window) && fake(window)->titled;
}

void FakeWindowSystem::bringToFront(QObject* window) {
    if (FakeWindow* shown = fake(window)) {
        shown->minimized = false;
        shown->visible = true;
        ++shown->broughtToFront;
    }
}

void FakeWindowSystem::close(QObject* window) {
    if (FakeWindow* closing = fake(window)) {
        closeNow(closing);
    }
}

bool FakeWindowSystem::triggerNewWindowCommand() {
    if (hasNewWindowCommand) {
        ++newWindowCommands;
    }
    return hasNewWindowCommand;
}

void FakeWindowSystem::observe(std::function<void(QObject*)> onClose, std::function<void()> onActive) {
    willClose = std::move(onClose);
    becameActive = std::move(onActive);
}

} // namespace corvane::testing
