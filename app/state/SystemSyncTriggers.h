#pragma once

#include "app/platform/SystemEvents.h"

#include <QObject>

#include <functional>

namespace corvane {

// Turns the system's wake, activation and network-path events into the sync controller's two
// callbacks: a trigger (wake, activation, a path usable again) and an online change. Decides
// nothing else; throttling is the schedule's. Callbacks run on the GUI thread after the event,
// never inside its delivery, and not at all once this object is gone.
class SystemSyncTriggers final : public QObject {
    Q_OBJECT

public:
    using PathStatus = SystemEvents::PathStatus;

    SystemSyncTriggers(SystemEvents& events, std::function<void()> onTrigger,
                       std::function<void(bool online)> onOnlineChange, QObject* parent = nullptr);
    ~SystemSyncTriggers() override;

    PathStatus lastPathStatus() const { return lastPathStatus_; }

private:
    void applyPath(PathStatus status);

    SystemEvents& events_;
    std::function<void()> onTrigger_;
    std::function<void(bool)> onOnlineChange_;
    PathStatus lastPathStatus_ = PathStatus::satisfied;
};

} // namespace corvane
