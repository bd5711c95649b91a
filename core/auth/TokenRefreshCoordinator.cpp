#include "core/auth/TokenRefreshCoordinator.h"

namespace corvane {

std::string TokenRefreshCoordinator::refresh(const std::string& reference, const std::string& staleToken,
                                             const Operation& operation) {
    std::shared_ptr<Flight> joined;
    std::shared_ptr<Flight> own;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            auto found = inFlight_.find(reference);
            // A flight already joined may linger until its starter removes it; it does not
            // count again.
            if (found == inFlight_.end() || found->second == joined) {
                own = std::make_shared<Flight>();
                inFlight_[reference] = own;
                break;
            }
            joined = found->second;
        }
        std::string token = joined->result.get();
        if (token != staleToken) {
            return token;
        }
    }

    try {
        own->promise.set_value(operation());
    } catch (...) {
        own->promise.set_exception(std::current_exception());
    }
    {
        std::lock_guard lock(mutex_);
        // Only our own entry: removing a newer caller's would let a third start a second request.
        auto found = inFlight_.find(reference);
        if (found != inFlight_.end() && found->second == own) {
            inFlight_.erase(found);
        }
    }
    return own->result.get();
}

} // namespace corvane
