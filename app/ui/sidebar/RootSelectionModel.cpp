#include "app/ui/sidebar/RootSelectionModel.h"

#include "app/ui/sidebar/MappingOrder.h"

#include <algorithm>

namespace corvane {

using Kind = SidebarSelection::Kind;

RootSelectionModel::RootSelectionModel(Remembered remembered) : remembered_(std::move(remembered)) {}

void RootSelectionModel::setStorageReady(bool ready) {
    if (storageReady_ == ready) {
        return;
    }
    storageReady_ = ready;
    changed();
}

void RootSelectionModel::setAccounts(std::vector<AccountRecord> accounts) {
    accounts_ = std::move(accounts);
    repairSelection();
    changed();
}

void RootSelectionModel::setMappings(std::vector<MappingRecord> mappings) {
    mappings_ = std::move(mappings);
    sortedMappings_ = sortedForSidebar(mappings_);
    repairSelection();
    std::erase_if(unsavedIds_, [this](const std::string& id) { return mapping(id) == nullptr; });
    changed();
}

void RootSelectionModel::select(std::optional<SidebarSelection> selection) {
    setSelection(std::move(selection));
    changed();
}

void RootSelectionModel::setSelection(std::optional<SidebarSelection> selection) {
    selection_ = std::move(selection);
    if (selection_ && selection_->is(Kind::smartFolder) && remembered_.write) {
        remembered_.write(selection_->value);
    }
}

std::string RootSelectionModel::lastSelectedMappingId() const {
    return remembered_.read ? remembered_.read() : std::string();
}

void RootSelectionModel::repairSelection() {
    if (accounts_.empty()) {
        selection_.reset();
        return;
    }
    if (selection_) {
        switch (selection_->kind) {
        case Kind::container:
            return;
        case Kind::account:
            if (hasAccount(selection_->value)) {
                return;
            }
            break;
        case Kind::newSmartFolder:
            if (newFolder_) {
                return;
            }
            break;
        case Kind::smartFolder:
            if (mapping(selection_->value)) {
                return;
            }
            break;
        }
    }
    const std::string remembered = lastSelectedMappingId();
    if (!remembered.empty() && mapping(remembered)) {
        setSelection(SidebarSelection::smartFolder(remembered));
        return;
    }
    if (sortedMappings_.empty()) {
        selection_.reset();
        return;
    }
    setSelection(SidebarSelection::smartFolder(sortedMappings_.front().id));
}

void RootSelectionModel::beginNewSmartFolder(std::vector<RuleToken> tokens) {
    if (!newFolder_ || !newFolder_->hasUnsavedChanges()) {
        newFolder_ = NewSmartFolderDraft{.tokens = std::move(tokens), .name = {}, .nameEdited = false};
    }
    if (!selection_ || !selection_->is(Kind::newSmartFolder)) {
        selectionBeforeNew_ = selection_;
    }
    setSelection(SidebarSelection::newSmartFolder());
    changed();
}

void RootSelectionModel::beginNewSmartFolder(const LabelRecord& label) {
    beginNewSmartFolder(std::vector<RuleToken>{RuleToken(label)});
}

void RootSelectionModel::newSmartFolderCreated(const std::string& mappingId) {
    setSelection(SidebarSelection::smartFolder(mappingId));
    newFolder_.reset();
    changed();
}

void RootSelectionModel::cancelNewSmartFolder() {
    newFolder_.reset();
    setSelection(selectionBeforeNew_);
    selectionBeforeNew_.reset();
    repairSelection();
    changed();
}

void RootSelectionModel::renameNewFolder(const std::string& name) {
    if (!newFolder_) {
        return;
    }
    newFolder_->name = name;
    newFolder_->nameEdited = true;
    changed();
}

void RootSelectionModel::showRequestedMapping(const std::string& mappingId) {
    select(SidebarSelection::smartFolder(mappingId));
}

void RootSelectionModel::showRequested(const NotificationSubject& subject) {
    switch (subject.type) {
    case NotificationSubject::Type::account:
        if (hasAccount(subject.id)) {
            select(SidebarSelection::account(subject.id));
        }
        return;
    case NotificationSubject::Type::smartFolder:
        if (mapping(subject.id)) {
            select(SidebarSelection::smartFolder(subject.id));
        }
        return;
    case NotificationSubject::Type::app:
        return;
    }
}

void RootSelectionModel::setUnsaved(const std::string& mappingId, bool unsaved) {
    const bool changedNow = unsaved ? unsavedIds_.insert(mappingId).second : unsavedIds_.erase(mappingId) > 0;
    if (changedNow) {
        changed();
    }
}

RootSelectionModel::Layout RootSelectionModel::layout() const {
    if (!storageReady_ || !selection_) {
        return Layout::twoColumns;
    }
    if (selection_->is(Kind::newSmartFolder) && newFolder_) {
        return Layout::newSmartFolder;
    }
    if (selectedMapping()) {
        return Layout::smartFolder;
    }
    return Layout::twoColumns;
}

const MappingRecord* RootSelectionModel::selectedMapping() const {
    if (!storageReady_ || accounts_.empty() || !selection_ || !selection_->is(Kind::smartFolder)) {
        return nullptr;
    }
    return mapping(selection_->value);
}

const AccountRecord* RootSelectionModel::selectedAccount() const {
    if (!selection_ || !selection_->is(Kind::account)) {
        return nullptr;
    }
    const auto found = std::find_if(accounts_.begin(), accounts_.end(), [this](const AccountRecord& account) {
        return account.id == selection_->value;
    });
    return found == accounts_.end() ? nullptr : &*found;
}

RootSelectionModel::DetailPane RootSelectionModel::detailPane() const {
    if (!storageReady_) {
        return DetailPane::storagePreparation;
    }
    if (selectedAccount()) {
        return DetailPane::account;
    }
    if (!accounts_.empty() && !mappings_.empty()) {
        return selection_ && selection_->is(Kind::container) ? DetailPane::container
                                                             : DetailPane::emptySelection;
    }
    return DetailPane::firstRun;
}

bool RootSelectionModel::hasAccount(const std::string& id) const {
    return std::any_of(accounts_.begin(), accounts_.end(),
                       [&](const AccountRecord& account) { return account.id == id; });
}

const MappingRecord* RootSelectionModel::mapping(const std::string& id) const {
    const auto found = std::find_if(mappings_.begin(), mappings_.end(),
                                    [&](const MappingRecord& each) { return each.id == id; });
    return found == mappings_.end() ? nullptr : &*found;
}

} // namespace corvane
