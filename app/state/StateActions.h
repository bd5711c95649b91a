#pragma once

#include "app/platform/FolderChooser.h"
#include "core/model/Records.h"
#include "core/storage/AccountRemovalMarks.h"

#include <QCoroTask>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The user actions the state starts by itself: at start-up, after a sync and from a
// notification's fix. The actions library, above the state, implements them (UserActions) and
// installs them on the state; without them these requests do nothing.
class StateActions {
public:
    virtual ~StateActions() = default;

    // Signs in (a new account when none is given) through the installed OAuth client.
    virtual QCoro::Task<> connectAccount(std::optional<AccountRecord> account) = 0;
    virtual QCoro::Task<> refreshLabels(std::vector<AccountRecord> accounts) = 0;
    virtual QCoro::Task<> refreshLabels(std::vector<std::string> accountIds) = 0;
    // At start-up: finishes the account removals that an earlier run began and did not end.
    virtual QCoro::Task<> finishAccountRemovals(std::vector<AccountRemovalMark> marked) = 0;
    // Shows the folder-access walkthrough once when some Smart Folder needs access.
    virtual void offerFolderAccessWalkthroughIfNeeded() = 0;
    // Joins the label to the Smart Folder's rule with OR; true when the rule holds it afterwards.
    virtual QCoro::Task<bool> addLabel(LabelRecord label, MappingRecord mapping) = 0;
    // The fixes of folder notifications. "Try Again" checks the Smart Folders' folder again and
    // writes them again when it works; "Choose Folder…" moves one to another folder.
    virtual QCoro::Task<bool> retryFolderAccess(std::vector<std::string> mappingIds) = 0;
    virtual void chooseOutputFolder(const MappingRecord& mapping, std::optional<std::string> message) = 0;
    // An open panel over the desktop's folder chooser; nothing when cancelled.
    virtual QCoro::Task<std::optional<std::filesystem::path>> chooseFolder(OpenPanel panel) = 0;
    // Quitting: every sign-in in flight stops waiting for the browser.
    virtual void requestStops() = 0;
};

} // namespace corvane
