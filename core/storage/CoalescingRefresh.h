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
        auto promise = std::make_shared<std::promise<Value>>();
        std::future<Value> result = promise->get_future();
        request([promise](const Value& value) { promise->set_value(value); });
        return result.get();
    }

    // The same request without blocking: `onValue` is called, on the refresh's own thread, with
    // the value of a run that started after this call. It must not throw.
    void request(std::function<void(const Value&)> onValue) {
        std::lock_guard lock(state_->mutex);
        const std::int64_t generation = ++state_->requested;
        state_->waiters.push_back({generation, std::move(onValue)});
        if (!state_->isRunning) {
            state_->isRunning = true;
            // The drain loop keeps the state alive even if its owner goes away meanwhile.
            std::thread([state = state_] { drain(state); }).detach();
        }
    }

    // Requests made so far.
    std::int64_t requestCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->requested;
    }

private:
    struct Waiter {
        std::int64_t generation;
        std::function<void(const Value&)> onValue;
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
                waiter.onValue(value);
            }
        }
    }

    std::shared_ptr<State> state_;
};

} // namespace corvane
