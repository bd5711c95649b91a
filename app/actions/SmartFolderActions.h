#pragma once

#include <QCoroTask>

namespace corvane {

class LaunchStatus;

// The Smart Folder commands, made by LaunchStatus on first use.
class SmartFolderActions {
public:
    explicit SmartFolderActions(LaunchStatus& state) : state_(state) {}

    LaunchStatus& state() const { return state_; }

    // Removes every downloaded copy of a raw message off the GUI thread, then reloads the
    // snapshot; a failure is reported as "Couldn’t remove downloads".
    QCoro::Task<> removeDownloads();

private:
    LaunchStatus& state_;
};

} // namespace corvane
