#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvane {

// Lets one refresh per token reference run at a time: callers that arrive while it runs wait
// for its result instead of sending a request of their own.
class TokenRefreshCoordinator {
public:
    using Operation = std::function<std::string()>;

    // Joins the running refresh of the reference; starts one when none runs, or when the one
    // joined handed back the very token the caller found stale.
    std::string refresh(const std::string& reference, const std::string& staleToken,
                        const Operation& operation);

private:
    struct Flight {
        std::promise<std::string> promise;
        std::shared_future<std::string> result = promise.get_future().share();
    };

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Flight>> inFlight_;
};

} // namespace corvane
