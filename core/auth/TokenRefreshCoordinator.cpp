#include "core/auth/TokenRefreshCoordinator.h"

namespace corvane {

std::string TokenRefreshCoordinator::refresh(const std::string& reference, const std::string& staleToken,
                                             const Operation& operation) {
    std::shared_ptr<Flight> own;
    for (;;) {
        std::shared_ptr<Flight> running;
        {
            std::lock_guard lock(mutex_);
            auto found = inFlight_.find(reference);
            if (found == inFlight_.end()) {
                own = std::make_shared<Flight>();
                inFlight_.emplace(reference, own);
                break;
            }
            running = found->second;
        }
        std::string token = running->result.get();
        // The shared refresh handed back the very token this caller found stale: refresh again.
        if (token != staleToken) {
            return token;
        }
    }

    std::exception_ptr failure;
    std::string token;
    try {
        token = operation();
    } catch (...) {
        failure = std::current_exception();
    }
    {
        // The entry goes before anyone learns the outcome, so a waiter that must refresh again
        // never finds this finished flight. A running flight is joined, never replaced, so the
        // entry is ours; checking keeps a newer caller's flight from being dropped all the same.
        std::lock_guard lock(mutex_);
        auto found = inFlight_.find(reference);
        if (found != inFlight_.end() && found->second == own) {
            inFlight_.erase(found);
        }
    }
    if (failure) {
        own->promise.set_exception(failure);
        std::rethrow_exception(failure);
    }
    own->promise.set_value(token);
    return token;
}

} // namespace corvane
