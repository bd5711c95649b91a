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
    wakePending_ = false;
    timerDeadline_.reset();
    loop_.emplace([this, pump = std::move(pump)](std::stop_token stop) { run(stop, pump); });
}

void SyncLoop::wake() {
    {
        std::lock_guard lock(mutex_);
        if (!loop_) {
            return;
        }
        wakePending_ = true;
    }
    changed_.notify_all();
}

void SyncLoop::stop() {
    std::optional<std::jthread> loop;
    {
        std::lock_guard lock(mutex_);
        loop.swap(loop_);
        wakePending_ = false;
        timerDeadline_.reset();
    }
    if (loop) {
        loop->request_stop();
        changed_.notify_all();
        if (loop->get_id() == std::this_thread::get_id()) {
            loop->detach(); // stop() called from inside the pump
        }
    }
}

void SyncLoop::run(std::stop_token stop, Pump pump) {
    while (!stop.stop_requested()) {
        const Delay delay = pump();
        std::unique_lock lock(mutex_);
        if (stop.stop_requested()) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // A timer that came due while the pump ran has already asked for one more pass.
        if (timerDeadline_ && *timerDeadline_ <= now) {
            wakePending_ = true;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::max(delay, Delay::zero()));
        timerDeadline_ = now + wait;
        const auto deadline = *timerDeadline_;
        changed_.wait_until(lock, stop, deadline, [this] { return wakePending_; });
        if (stop.stop_requested()) {
            return;
        }
        wakePending_ = false;
        timerDeadline_.reset();
    }
}

} // namespace corvane
