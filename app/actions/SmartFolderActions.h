#pragma once

namespace corvane {

class LaunchStatus;

// The Smart Folder commands, made by LaunchStatus on first use.
class SmartFolderActions {
public:
    explicit SmartFolderActions(LaunchStatus& state) : state_(state) {}

    LaunchStatus& state() const { return state_; }

private:
    LaunchStatus& state_;
};

} // namespace corvane
