#pragma once

#include "app/state/WindowSystem.h"

#include <QObject>

#include <memory>
#include <vector>

namespace corvane::testing {

// Windows without a display: each is a QObject with the flags the registry asks about.
class FakeWindow final : public QObject {
    Q_OBJECT

public:
    bool visible = true;
    bool minimized = false;
    bool titled = true;
    int broughtToFront = 0;
};

class FakeWindowSystem final : public WindowSystem {
public:
    FakeWindow* add(bool titled = true);
    // Closes the window as the desktop would: the will-close callback, then it is gone.
    void closeNow(FakeWindow* window);

    std::vector<QObject*> windows() const override;
    bool isVisibleOrMinimized(QObject* window) const override;
    bool isMinimized(QObject* window) const override;
    bool isTitledWindow(QObject* window) const override;
    void bringToFront(QObject* window) override;
    void close(QObject* window) override;
    bool isApplicationActive() const override { return active; }
    void activateApplication() override { ++activations; }
    bool triggerNewWindowCommand() override;
    void observe(std::function<void(QObject*)> willClose, std::function<void()> becameActive) override;

    bool active = true;
    bool hasNewWindowCommand = false;
    int activations = 0;
    int newWindowCommands = 0;
    std::function<void(QObject*)> willClose;
    std::function<void()> becameActive;

private:
    std::vector<std::unique_ptr<FakeWindow>> windows_;
};

} // namespace corvane::testing
