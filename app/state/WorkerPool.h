#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace corvane {

// The application's worker threads for blocking core calls, made once in main and handed to
// whoever runs work. Two lanes: `run` for storage, snapshot reads and what the user is waiting for
// (one thread per core), and `runWaiting` for work that mostly waits on something outside, such
// as a sign-in's loopback listener or any request to Gmail or Google, so those never hold the
// threads user actions need. Jobs own what they use and take `quitting()` where they can wait long.
class WorkerPool {
public:
    explicit WorkerPool(int threads = QThread::idealThreadCount(), int waitingThreads = 8) {
        pool_.setObjectName("corvane-workers");
        pool_.setMaxThreadCount(std::max(1, threads));
        waits_.setObjectName("corvane-waits");
        waits_.setMaxThreadCount(std::max(1, waitingThreads));
    }
    ~WorkerPool() { drain(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    QThreadPool& pool() { return pool_; }
    QThreadPool& waits() { return waits_; }

    // Requested once the application quits.
    std::stop_token quitting() const { return quitting_.get_token(); }
    // Requests the stop and waits until no job of either lane runs. Call it before what the jobs
    // report to goes; a job never waits for the GUI thread, so this cannot deadlock.
    void drain() {
        quitting_.request_stop();
        waits_.waitForDone();
        pool_.waitForDone();
    }

    // Runs `work` on a worker and resumes the awaiting coroutine on its own thread (the GUI
    // thread) with the result, or rethrows there what `work` threw.
    template <class Work> auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
        return runOn(pool_, std::move(work));
    }
    // The same on the lane for long waits.
    template <class Work> auto runWaiting(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
        return runOn(waits_, std::move(work));
    }

private:
    template <class Work>
    static auto runOn(QThreadPool& lane, Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
        using Result = std::invoke_result_t<Work&>;
        // The outcome is handed over in a box of its own, not as the future's result: a future
        // keeps a copy of its result until its last holder goes, which may be the GUI thread.
        auto box = std::make_shared<std::optional<Outcome<Result>>>();
        auto done = QtConcurrent::run(
            &lane, [work = std::move(work), box]() mutable { box->emplace(Outcome<Result>::of(work)); });
        co_await done;
        Outcome<Result> outcome = std::move(**box);
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        if constexpr (!std::is_void_v<Result>) {
            co_return std::move(*outcome.value);
        }
    }

    template <class Result> struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;

        template <class Work> static Outcome of(Work& work) {
            try {
                return {work(), nullptr};
            } catch (...) {
                return {std::nullopt, std::current_exception()};
            }
        }
    };

    QThreadPool pool_;
    QThreadPool waits_;
    std::stop_source quitting_;
};

template <> struct WorkerPool::Outcome<void> {
    bool value = true;
    std::exception_ptr error;

    template <class Work> static Outcome of(Work& work) {
        try {
            work();
            return {true, nullptr};
        } catch (...) {
            return {false, std::current_exception()};
        }
    }
};

} // namespace corvane
