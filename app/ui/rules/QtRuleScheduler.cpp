/*
 * Hands each task to a one-shot Qt timer.
 */
#include "app/ui/rules/QtRuleScheduler.h"

#include <QTimer>

#include <chrono>

namespace corvane {

void QtRuleScheduler::schedule(Duration delay, std::function<void()> task) {
    // Rounding up keeps a fraction from shortening the wait: 1.2 ms becomes 2.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    QTimer::singleShot(static_cast<int>(milliseconds), Qt::PreciseTimer, context_, std::move(task));
}

} // namespace corvane
