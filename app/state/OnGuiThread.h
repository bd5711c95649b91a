#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace corvane {

// Runs `body` on the GUI thread unless `target` is gone by then; callable from any thread.
template <class Target, class Body> void onGuiThread(QPointer<Target> target, Body body) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, body = std::move(body)]() mutable {
            if (target) {
                body(*target);
            }
        },
        Qt::QueuedConnection);
}

} // namespace corvane
