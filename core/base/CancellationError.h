#pragma once

#include "core/base/LoggableError.h"

namespace corvane {

// Thrown by work that stopped because its stop token was requested. Logs describe it as
// "cancelled", and callers treat it as an ending rather than a failure.
class CancellationError : public CorvaneError {
public:
    CancellationError() : CorvaneError("The operation was cancelled.") {}
};

} // namespace corvane
