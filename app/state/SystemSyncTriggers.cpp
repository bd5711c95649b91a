/*
 * Queues system events onto this object's thread and reduces them to two callbacks. Wake and
 * activation fire the trigger directly, while a path event goes through applyPath, which reacts
 * only to a change between usable and not. The event source must outlive this object, whose
 * destructor still calls it.
 */
#include "app/state/SystemSyncTriggers.h"

#include <QMetaObject>
#include <QPointer>

namespace corvane {

SystemSyncTriggers::SystemSyncTriggers(SystemEvents& events, std::function<void()> onTrigger,
                                       std::function<void(bool)> onOnlineChange, QObject* parent)
    : QObject(parent), events_(events), onTrigger_(std::move(onTrigger)),
      onOnlineChange_(std::move(onOnlineChange)) {
    QPointer<SystemSyncTriggers> self(this);
    // The source calls on the GUI thread; the hop makes the callbacks run after the delivery.
    const auto trigger = [self] {
        if (!self) {
            return;
        }
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self && self->onTrigger_) {
                    self->onTrigger_();
                }
            },
            Qt::QueuedConnection);
    };
    events_.observe({.woke = trigger, .activated = trigger, .pathChanged = [self](PathStatus status) {
                         if (!self) {
                             return;
                         }
                         QMetaObject::invokeMethod(
                             self,
                             [self, status] {
                                 if (self) {
                                     self->applyPath(status);
                                 }
                             },
                             Qt::QueuedConnection);
                     }});
}

SystemSyncTriggers::~SystemSyncTriggers() {
    // Replaces the handlers with empty ones, so the source keeps none of the callbacks made here.
    events_.observe({});
}

void SystemSyncTriggers::applyPath(PathStatus status) {
    const bool online = status == PathStatus::satisfied;
    const bool wasOnline = lastPathStatus_ == PathStatus::satisfied;
    // The online change is told before the trigger, so the sync it asks for doesn't start with the
    // offline state still set. The last status starts as satisfied, so a first satisfied event
    // calls nothing; unsatisfied then satisfied gives false, then true and one trigger.
    if (online != wasOnline && onOnlineChange_) {
        onOnlineChange_(online);
    }
    if (online && !wasOnline && onTrigger_) {
        onTrigger_();
    }
    lastPathStatus_ = status;
}

} // namespace corvane
