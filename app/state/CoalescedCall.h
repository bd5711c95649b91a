#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

namespace corvane {

// Runs `work` once on a later turn of the event loop, however often it is asked for before
// then: a burst of changes costs one rebuild. Belongs to `context`, whose end drops a call not
// yet run.
class CoalescedCall {
public:
    CoalescedCall(QObject* context, std::function<void()> work) : context_(context), work_(std::move(work)) {}

    void request() {
        if (pending_) {
            return;
        }
        pending_ = true;
        QMetaObject::invokeMethod(
            context_,
            [this] {
                pending_ = false;
                work_();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* context_;
    std::function<void()> work_;
    bool pending_ = false;
};

} // namespace corvane
