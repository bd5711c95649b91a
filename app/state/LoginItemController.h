#pragma once

#include "app/platform/AutostartEntry.h"

#include <QCoroTask>
#include <QObject>

#include <optional>
#include <string>

namespace corvane {

class WorkerPool;

// Mirrors the login item for the "Open at login" switch: the switch shows the asked-for value
// while the change runs off the GUI thread, then the status the system reports and any error.
class LoginItemController final : public QObject {
    Q_OBJECT

public:
    using Status = AutostartEntry::Status;

    LoginItemController(AutostartEntry& entry, WorkerPool& workers, QObject* parent = nullptr);

    Status status() const { return status_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::optional<bool>& requestedEnabled() const { return requestedEnabled_; }
    bool isEnabled() const;

    // Each call runs on its own; the last to finish sets the final values.
    QCoro::Task<> setEnabled(bool enabled);
    void refreshStatus();

    static std::string statusDescription(Status status) { return toString(status); }

Q_SIGNALS:
    void changed();

private:
    AutostartEntry& entry_;
    WorkerPool& workers_;
    Status status_;
    std::optional<std::string> errorMessage_;
    std::optional<bool> requestedEnabled_;
};

} // namespace corvane
