/*
 * Registers or unregisters the autostart entry on a worker and keeps a copy of its state for
 * display. setEnabled() first publishes the requested value, which isEnabled() prefers over the
 * stored status, then waits for the worker, drops the request and reads the status back, so after
 * a failed change the switch shows what the entry reports.
 */
#include "app/state/LoginItemController.h"

#include "app/state/WorkerPool.h"
#include "core/notify/AppLog.h"

#include <QPointer>

namespace corvane {

LoginItemController::LoginItemController(AutostartEntry& entry, WorkerPool& workers, QObject* parent)
    : QObject(parent), entry_(entry), workers_(workers), status_(entry.status()) {}

bool LoginItemController::isEnabled() const {
    if (requestedEnabled_) {
        return *requestedEnabled_;
    }
    return status_ == Status::enabled || status_ == Status::requiresApproval;
}

void LoginItemController::refreshStatus() {
    const Status next = entry_.status();
    if (next != status_) {
        status_ = next;
        Q_EMIT changed();
    }
}

QCoro::Task<> LoginItemController::setEnabled(bool enabled) {
    QPointer<LoginItemController> self(this);
    errorMessage_.reset();
    requestedEnabled_ = enabled;
    Q_EMIT changed();
    // Captures the entry's address and not this, so the worker never touches a controller
    // destroyed meanwhile. A standard exception comes back as its text and ends up in
    // errorMessage_.
    auto change = [entry = &entry_, enabled]() -> std::optional<std::string> {
        try {
            if (enabled) {
                entry->registerEntry();
            } else {
                entry->unregisterEntry();
            }
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    const std::optional<std::string> failure = co_await workers_.run(std::move(change));
    if (!self) {
        co_return;
    }
    errorMessage_ = failure;
    requestedEnabled_.reset();
    status_ = entry_.status();
    Q_EMIT changed();
    std::string line = std::string("login-item: ") + (enabled ? "register" : "unregister") + " -> " +
                       statusDescription(status_);
    if (failure) {
        line += " (" + *failure + ")";
    }
    AppLog::write(LogMessage(line));
}

} // namespace corvane
