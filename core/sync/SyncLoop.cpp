#include "core/sync/SyncLoop.h"

namespace corvane {

SyncLoop::~SyncLoop() {
    stop();
}

bool SyncLoop::isRunning() const {
    std::lock_guard lock(mutex_);
    return loop_.has_value();
}

void SyncLoop::start(Pump pump) {
    std::lock_guard lock(mutex_);
    if (loop_) {
        return;
    }
    signal_ = std::make_shared<Signal>();
    loop_.emplace(
        [signal = signal_, pump = std::move(pump)](std::stop_token stop) { run(stop, *signal, pump); });
}

void SyncLoop::wake() {
    std::shared_ptr<Signal> signal;
    {
        std::lock_guard lock(mutex_);
        if (!loop_) {
            return;
        }
        signal = signal_;
    }
    {
        std::lock_guard lock(signal->mutex);
        signal->wakePending = true;
    }
    signal->changed.notify_all();
}

void SyncLoop::stop() {
    std::optional<std::jthread> loop;
    {
        std::lock_guard lock(mutex_);
        loop.swap(loop_);
        signal_.reset();
    }
    if (!loop) {
        return;
    }
    // Wakes the wait and reaches the pump's stop token.
    loop->request_stop();
    if (loop->get_id() == std::this_thread::get_id()) {
        // Called from inside the pump: the thread cannot wait for itself. It holds only what it
        // shares with no one but itself, so it may finish on its own.
        loop->detach();
    }
}

void SyncLoop::run(std::stop_token stop, Signal& signal, const Pump& pump) {
    while (!stop.stop_requested()) {
        const Delay delay = pump(stop);
        const auto wait =
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::max(delay, Delay::zero()));
        std::unique_lock lock(signal.mutex);
        // A wake-up that came during the pass is pending, and gives exactly one more pass.
        signal.changed.wait_for(lock, stop, wait, [&signal] { return signal.wakePending; });
        signal.wakePending = false;
    }
}

} // namespace corvane
