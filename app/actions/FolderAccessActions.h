#pragma once

#include "app/state/FolderAccessRequest.h"
#include "app/state/UserActionState.h"
#include "core/model/Records.h"

#include <QCoroTask>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// The output-folder access commands, made by UserActions on first use. On Linux no folder needs
// a grant, so the requests stay empty unless a folder's access was found lacking.
class FolderAccessActions {
public:
    explicit FolderAccessActions(const UserActionsState& state) : state_(state) {}

    // Shows the folder-access walkthrough once when some Smart Folder needs access.
    void offerWalkthroughIfNeeded();
    // One request per output folder, in Smart Folder name order; reads no disk (the folders were
    // resolved with the snapshot).
    std::vector<FolderAccessRequest> pendingRequests() const;
    // Writes the Smart Folders' trees again, without waiting.
    void rewriteTrees(const std::set<std::string>& mappingIds);
    // "Try Again" on the folder of these Smart Folders (the pending request holding the first):
    // checks on a worker whether Corvane may now read and write it; when it may, the request is
    // done and its Smart Folders are written again, else the report stays. True when it may.
    QCoro::Task<bool> tryAgain(std::vector<std::string> mappingIds);
    // The same for every pending request, one after another; true when none is left.
    QCoro::Task<bool> tryAgainPendingRequests();

private:
    UserActionsState state_;
};

} // namespace corvane
