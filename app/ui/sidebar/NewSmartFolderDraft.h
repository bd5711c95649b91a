#pragma once

#include "core/rules/RuleToken.h"

#include <string>
#include <vector>

namespace corvane {

// The Smart Folder being created in one main window, until the editor takes it over: its
// starting rule and the name typed for it in the sidebar.
struct NewSmartFolderDraft {
    std::vector<RuleToken> tokens;
    std::string name;
    bool nameEdited = false;

    bool hasUnsavedChanges() const { return nameEdited; }
};

} // namespace corvane
