#pragma once

#include "app/state/WindowSystem.h"

#include <QObject>

namespace corvane {

// The window registry's view of the application's top-level widgets; the "New Window" command
// is found among the actions of those windows.
class WidgetWindowSystem final : public QObject, public WindowSystem {
    Q_OBJECT

public:
    using QObject::QObject;

    std::vector<QObject*> windows() const override;
    bool isVisibleOrMinimized(QObject* window) const override;
    bool isMinimized(QObject* window) const override;
    bool isTitledWindow(QObject* window) const override;
    void bringToFront(QObject* window) override;
    void close(QObject* window) override;
    bool isApplicationActive() const override;
    void activateApplication() override;
    bool triggerNewWindowCommand() override;
    void observe(std::function<void(QObject*)> willClose, std::function<void()> becameActive) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QObject*)> willClose_;
    std::function<void()> becameActive_;
};

} // namespace corvane
