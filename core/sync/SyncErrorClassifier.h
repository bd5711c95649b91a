#pragma once

#include <exception>

namespace corvane {

// Tells sign-in failures, which only the user can fix by reconnecting, from everything else.
struct SyncErrorClassifier {
    static bool isAuthFailure(const std::exception& error);
    // The account's tokens are in a keyring that stayed locked: the sign-in is kept, and the
    // user can fix it at once by unlocking.
    static bool isKeyringLocked(const std::exception& error);
};

} // namespace corvane
