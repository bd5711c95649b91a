#pragma once

#include <QCoroTask>

#include <exception>

namespace corvane {

// What a coroutine body threw, or null once it ran to its end. A catch block may not co_await,
// so a coroutine that answers a failure by awaiting (a report, a reload) runs the part that may
// fail through this and handles what it hands back:
//     auto fallible = [&]() -> QCoro::Task<> { ... };
//     std::exception_ptr failure = co_await failureOf(fallible);
// `body` must outlive the task, as a local of the awaiting coroutine does.
//
// The failure comes wrapped: QCoro keeps a task's value beside its own exception_ptr, so a task
// of a bare exception_ptr cannot be.
struct CaughtFailure {
    std::exception_ptr failure;
    operator std::exception_ptr() const { return failure; }
};

template <class Body> QCoro::Task<CaughtFailure> failureOf(Body& body) {
    CaughtFailure caught;
    try {
        co_await body();
    } catch (...) {
        caught.failure = std::current_exception();
    }
    co_return caught;
}

} // namespace corvane
