#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace corvane {

// The one long-running sync task: runs the pump at once, then again when the delay the
// pump returned has passed or when woken, whichever comes first. Wake-ups that arrive
// during a pass, however many, cause exactly one more pass after it.
class SyncLoop {
public:
    using Delay = std::chrono::duration<double>;
    // Runs one pass. Its stop token is requested when the loop stops, so a pass can end early.
    using Pump = std::function<Delay(std::stop_token)>;

    SyncLoop() = default;
    ~SyncLoop();
    SyncLoop(const SyncLoop&) = delete;
    SyncLoop& operator=(const SyncLoop&) = delete;

    bool isRunning() const;

    // Starts the loop unless it already runs; a second call's pump is dropped.
    void start(Pump pump);

    // Asks for a pass as soon as the current one, if any, has ended; ignored while stopped.
    void wake();

    // Ends the loop and asks a pass in progress to end through its stop token. Safe from any
    // thread: elsewhere it returns once the loop thread has ended; from inside the pump it returns
    // at once, and the thread ends when the pump returns without touching this object again.
    void stop();

private:
    // What the loop thread waits on; shared with it, so it may outlive the SyncLoop.
    struct Signal {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool wakePending = false;
    };

    static void run(std::stop_token stop, Signal& signal, const Pump& pump);

    mutable std::mutex mutex_;
    std::optional<std::jthread> loop_;
    std::shared_ptr<Signal> signal_;
};

} // namespace corvane
