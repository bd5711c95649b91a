#pragma once

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <QThreadPool>

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

// The application's pool of worker threads for blocking core calls (storage, snapshot reads,
// Gmail, tree writes). One instance, made in main and handed to whoever runs work.
class WorkerPool {
public:
    WorkerPool() { pool_.setObjectName("corvane-workers"); }
    ~WorkerPool() { pool_.waitForDone(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    QThreadPool& pool() { return pool_; }

    // Runs `work` on a worker and resumes the awaiting coroutine on its own thread (the GUI
    // thread) with the result, or rethrows there what `work` threw.
    template <class Work> auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
        using Result = std::invoke_result_t<Work&>;
        auto future = QtConcurrent::run(
            &pool_, [work = std::move(work)]() mutable { return Outcome<Result>::of(work); });
        Outcome<Result> outcome = co_await future;
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        if constexpr (!std::is_void_v<Result>) {
            co_return std::move(*outcome.value);
        }
    }

private:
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

// Runs `body` on the GUI thread (the application object's) and waits for its result; from
// the GUI thread itself it runs at once. Gives nothing when the call could not run there (the
// application object is gone, or its event loop dropped the call at exit). `body` must not
// throw; it should hold what it touches weakly (a QPointer) and check it.
template <class Body> auto callOnGuiThread(Body body) -> std::optional<std::invoke_result_t<Body&>> {
    using Result = std::invoke_result_t<Body&>;
    static_assert(!std::is_void_v<Result>, "give the body a result");
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        return std::nullopt;
    }
    if (QThread::currentThread() == application->thread()) {
        return body();
    }
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    QMetaObject::invokeMethod(
        application, [promise, body = std::move(body)]() mutable { promise->set_value(body()); },
        Qt::QueuedConnection);
    // A dropped call destroys the last copy of the promise unanswered.
    promise.reset();
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

} // namespace corvane
