/*
 * Keeps the handlers given to observe and calls the matching one straight from wake, activate or
 * setPath, on the caller's thread; an event whose handler is empty is dropped.
 */
#pragma once

#include "app/platform/SystemEvents.h"

#include <utility>

namespace corvane {

// System events raised by the test, delivered at once.
class FakeSystemEvents final : public SystemEvents {
public:
    void observe(Handlers handlers) override {
        handlers_ = std::move(handlers);
        ++observeCalls;
    }

    void wake() const {
        if (handlers_.woke) {
            handlers_.woke();
        }
    }
    void activate() const {
        if (handlers_.activated) {
            handlers_.activated();
        }
    }
    void setPath(PathStatus status) const {
        if (handlers_.pathChanged) {
            handlers_.pathChanged(status);
        }
    }
    // Judged by woke alone: handlers with only activated or pathChanged set count as not observed.
    bool isObserved() const { return static_cast<bool>(handlers_.woke); }

    int observeCalls = 0;

private:
    Handlers handlers_;
};

} // namespace corvane
