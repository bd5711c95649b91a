#pragma once

#include "core/base/CancellationError.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

// Runs `produce(index, stop)` for every index below `count` on at most `limit` worker threads,
// started in index order, and hands each result to `consume(index, result)` on the calling
// thread in the order the results complete. The first failure, of either function, stops the
// remaining work (their stop token is requested) and is rethrown once every worker has ended.
// A stop requested through `stop` before every result was consumed ends the run with
// CancellationError, whatever the cut-short items threw, so a stopped run never looks complete.
template <class Result>
void runBounded(std::size_t count, std::size_t limit, std::stop_token stop,
                const std::function<Result(std::size_t, std::stop_token)>& produce,
                const std::function<void(std::size_t, Result&&)>& consume) {
    if (count == 0) {
        return;
    }
    std::stop_source cancelAll;
    std::stop_callback forwardStop(stop, [&cancelAll] { cancelAll.request_stop(); });

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<std::size_t, Result>> finished;
    std::size_t nextIndex = 0;
    std::size_t running = 0;
    std::size_t consumed = 0;
    std::exception_ptr failure;

    const auto fail = [&](std::exception_ptr error) {
        std::lock_guard lock(mutex);
        if (!failure) {
            failure = std::move(error);
        }
        cancelAll.request_stop();
    };

    const auto work = [&] {
        for (;;) {
            std::size_t index = 0;
            {
                std::lock_guard lock(mutex);
                if (nextIndex >= count || cancelAll.stop_requested()) {
                    break;
                }
                index = nextIndex++;
            }
            try {
                Result result = produce(index, cancelAll.get_token());
                std::lock_guard lock(mutex);
                finished.emplace_back(index, std::move(result));
            } catch (...) {
                fail(std::current_exception());
            }
            ready.notify_all();
        }
        std::lock_guard lock(mutex);
        --running;
        ready.notify_all();
    };

    const std::size_t workerCount = std::min(limit == 0 ? std::size_t{1} : limit, count);
    running = workerCount;
    std::vector<std::jthread> workers;
    workers.reserve(workerCount);
    for (std::size_t i = 0; i < workerCount; ++i) {
        workers.emplace_back(work);
    }

    for (;;) {
        std::optional<std::pair<std::size_t, Result>> next;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return !finished.empty() || running == 0; });
            if (finished.empty()) {
                break;
            }
            next.emplace(std::move(finished.front()));
            finished.pop_front();
            if (failure) {
                continue; // drain without consuming once something failed
            }
        }
        try {
            consume(next->first, std::move(next->second));
            ++consumed;
        } catch (...) {
            fail(std::current_exception());
        }
    }
    workers.clear();
    if (consumed == count) {
        return;
    }
    if (failure && !stop.stop_requested()) {
        std::rethrow_exception(failure);
    }
    throw CancellationError();
}

} // namespace corvane
