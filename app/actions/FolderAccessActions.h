#pragma once

namespace corvane {

class LaunchStatus;

// The output-folder access commands, made by LaunchStatus on first use.
class FolderAccessActions {
public:
    explicit FolderAccessActions(LaunchStatus& state) : state_(state) {}

    // Shows the folder-access walkthrough once when some Smart Folder needs access.
    void offerWalkthroughIfNeeded();

private:
    LaunchStatus& state_;
};

} // namespace corvane
