#pragma once

#include <exception>

namespace corvane {

// Tells sign-in failures, which only the user can fix by reconnecting, from everything else.
struct SyncErrorClassifier {
    static bool isAuthFailure(const std::exception& error);
};

} // namespace corvane
