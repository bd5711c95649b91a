#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

// Turns a burst of requests for one expensive job into as few runs as possible while every
// caller gets a value from a run that began after its request: one run serves everyone who
// asked before it started, and everyone who asks while it runs shares exactly one more run.
// The job runs on a thread of its own, never twice at once, and must not throw.
template <class Value> class CoalescingRefresh {
public:
    explicit CoalescingRefresh(std::function<Value()> work)
        : state_(std::make_shared<State>(std::move(work))) {}

    // Blocks until a run that started after this call has produced its value.
    Value run() {
        std::future<Value> result;
        {
            std::lock_guard lock(state_->mutex);
            const std::int64_t generation = ++state_->requested;
            std::promise<Value> promise;
            result = promise.get_future();
            state_->waiters.push_back({generation, std::move(promise)});
            if (!state_->isRunning) {
                state_->isRunning = true;
                // The drain loop keeps the state alive even if its owner goes away meanwhile.
                std::thread([state = state_] { drain(state); }).detach();
            }
        }
        return result.get();
    }

    // Requests made so far.
    std::int64_t requestCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->requested;
    }

private:
    struct Waiter {
        std::int64_t generation;
        std::promise<Value> promise;
    };

    struct State {
        explicit State(std::function<Value()> job) : work(std::move(job)) {}
        std::function<Value()> work;
        std::mutex mutex;
        std::int64_t requested = 0;
        bool isRunning = false;
        std::vector<Waiter> waiters;
    };

    static void drain(const std::shared_ptr<State>& state) {
        while (true) {
            std::int64_t target = 0;
            {
                std::lock_guard lock(state->mutex);
                if (state->waiters.empty()) {
                    state->isRunning = false;
                    return;
                }
                target = state->requested;
            }
            const Value value = state->work();
            std::vector<Waiter> ready;
            {
                std::lock_guard lock(state->mutex);
                std::vector<Waiter> later;
                for (auto& waiter : state->waiters) {
                    (waiter.generation <= target ? ready : later).push_back(std::move(waiter));
                }
                state->waiters = std::move(later);
            }
            for (auto& waiter : ready) {
                waiter.promise.set_value(value);
            }
        }
    }

    std::shared_ptr<State> state_;
};

} // namespace corvane
