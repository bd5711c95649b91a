#pragma once

#include "core/base/LoggableError.h"

#include <stop_token>

namespace corvane {

// Thrown by work that stopped because its stop token was requested. Logs describe it as
// "cancelled", and callers treat it as an ending rather than a failure.
class CancellationError : public CorvaneError {
public:
    CancellationError() : CorvaneError("The operation was cancelled.") {}
};

// Ends work whose stop was requested, before it takes a step that only a complete run may take.
inline void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
}

} // namespace corvane
