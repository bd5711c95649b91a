#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace corvane {

// The one long-running sync task: runs the pump at once, then again when the delay the
// pump returned has passed or when woken, whichever comes first. Wake-ups that arrive
// during a pass, however many, cause exactly one more pass after it.
class SyncLoop {
public:
    using Delay = std::chrono::duration<double>;
    using Pump = std::function<Delay()>;

    SyncLoop() = default;
    ~SyncLoop();
    SyncLoop(const SyncLoop&) = delete;
    SyncLoop& operator=(const SyncLoop&) = delete;

    bool isRunning() const;

    // Starts the loop unless it already runs; a second call's pump is dropped.
    void start(Pump pump);

    // Asks for a pass as soon as the current one, if any, has ended; ignored while stopped.
    void wake();

    // Ends the loop: a pass in progress runs to its end, then the loop thread exits.
    void stop();

private:
    void run(std::stop_token stop, Pump pump);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<std::jthread> loop_;
    bool wakePending_ = false;
    std::optional<std::chrono::steady_clock::time_point> timerDeadline_;
};

} // namespace corvane
