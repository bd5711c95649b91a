#pragma once

#include <functional>

namespace corvane {

// Stands in for the desktop's wake-from-sleep, application-activation and network-reachability
// events. Handlers run on the GUI thread; a source without some event simply never calls it.
class SystemEvents {
public:
    // Mirrors a network path's status: usable, not usable, or waiting for a connection to be made.
    enum class PathStatus { satisfied, unsatisfied, requiresConnection };

    struct Handlers {
        std::function<void()> woke;
        std::function<void()> activated;
        std::function<void(PathStatus)> pathChanged;
    };

    virtual ~SystemEvents() = default;

    // Replaces the handlers; empty handlers stop delivery. A source reports the path once soon
    // after its first handlers are set, as the platform's path monitors do.
    virtual void observe(Handlers handlers) = 0;
};

} // namespace corvane
