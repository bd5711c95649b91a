#pragma once

#include "app/ui/sidebar/NewSmartFolderDraft.h"
#include "app/ui/sidebar/SidebarSelection.h"
#include "app/ui/sidebar/TreeNode.h"
#include "core/model/Records.h"
#include "core/notify/NotificationSubject.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// The selection of one main window and what it decides: two or three columns, the detail
// pane, the new-Smart-Folder flow and the answers to navigation requests. It keeps the
// selection valid as accounts and Smart Folders come and go; the Smart Folder selected last
// is remembered for every window through `Remembered`.
class RootSelectionModel final {
public:
    struct Remembered {
        std::function<std::string()> read;
        std::function<void(const std::string&)> write;
    };
    enum class Layout { twoColumns, newSmartFolder, smartFolder };
    enum class DetailPane { storagePreparation, account, container, emptySelection, firstRun };

    explicit RootSelectionModel(Remembered remembered);

    // Called after the selection, the new folder, the unsaved marks or an input changed.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

    // Inputs from the application state. Accounts and Smart Folders repair the selection;
    // Smart Folders then drop the unsaved marks of Smart Folders that are gone.
    void setStorageReady(bool ready);
    void setAccounts(std::vector<AccountRecord> accounts);
    void setMappings(std::vector<MappingRecord> mappings);

    const std::optional<SidebarSelection>& selection() const { return selection_; }
    // The user's choice in the sidebar.
    void select(std::optional<SidebarSelection> selection);
    void repairSelection();

    // The new-Smart-Folder flow.
    void beginNewSmartFolder(std::vector<RuleToken> tokens = {});
    void beginNewSmartFolder(const LabelRecord& label);
    void newSmartFolderCreated(const std::string& mappingId);
    void cancelNewSmartFolder();
    const std::optional<NewSmartFolderDraft>& newFolder() const { return newFolder_; }
    void renameNewFolder(const std::string& name);

    // Navigation: a Smart Folder is selected without testing that it exists; an account or a
    // notification's subject only when it exists.
    void showRequestedMapping(const std::string& mappingId);
    void showRequested(const NotificationSubject& subject);

    // Smart Folders whose editors hold unsaved changes.
    const std::set<std::string>& unsavedIds() const { return unsavedIds_; }
    void setUnsaved(const std::string& mappingId, bool unsaved);

    // Derived on every call.
    bool storageReady() const { return storageReady_; }
    bool canCreate() const { return storageReady_ && !accounts_.empty(); }
    bool isFirstRunLayout() const { return storageReady_ && accounts_.empty(); }
    Layout layout() const;
    DetailPane detailPane() const;
    // The selected Smart Folder in the three-column layout, the selected account's record.
    const MappingRecord* selectedMapping() const;
    const AccountRecord* selectedAccount() const;
    const std::vector<AccountRecord>& accounts() const { return accounts_; }
    const std::vector<MappingRecord>& mappings() const { return mappings_; }
    const std::vector<MappingRecord>& sortedMappings() const { return sortedMappings_; }
    std::vector<TreeNode> tree() const { return TreeNode::leaves(sortedMappings_); }
    std::string lastSelectedMappingId() const;

private:
    void changed() const {
        if (onChanged_) {
            onChanged_();
        }
    }
    void setSelection(std::optional<SidebarSelection> selection);
    bool hasAccount(const std::string& id) const;
    const MappingRecord* mapping(const std::string& id) const;

    Remembered remembered_;
    std::function<void()> onChanged_;
    bool storageReady_ = false;
    std::vector<AccountRecord> accounts_;
    std::vector<MappingRecord> mappings_;
    std::vector<MappingRecord> sortedMappings_;
    std::optional<SidebarSelection> selection_;
    std::optional<SidebarSelection> selectionBeforeNew_;
    std::optional<NewSmartFolderDraft> newFolder_;
    std::set<std::string> unsavedIds_;
};

} // namespace corvane
