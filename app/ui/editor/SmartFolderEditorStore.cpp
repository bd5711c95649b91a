#include "app/ui/editor/SmartFolderEditorStore.h"

#include <QPointer>
#include <QTimer>

namespace corvane {

SmartFolderEditorStore::~SmartFolderEditorStore() = default;

SmartFolderEditorModel& SmartFolderEditorStore::editor(const MappingRecord& record,
                                                       LaunchStatus& launchStatus) {
    if (const auto found = editors_.find(record.id); found != editors_.end()) {
        found->second->update(record);
        return *found->second;
    }
    auto model = std::make_unique<SmartFolderEditorModel>(launchStatus, record);
    model->onChangesChanged = [store = QPointer<SmartFolderEditorStore>(this),
                               id = record.id](bool hasChanges) {
        QTimer::singleShot(0, store, [store, id, hasChanges] {
            if (store) {
                store->setUnsaved(hasChanges, id);
            }
        });
    };
    auto& stored = *model;
    editors_.emplace(record.id, std::move(model));
    return stored;
}

SmartFolderEditorModel* SmartFolderEditorStore::existingEditor(const std::string& id) const {
    const auto found = editors_.find(id);
    return found == editors_.end() ? nullptr : found->second.get();
}

void SmartFolderEditorStore::beginNew(std::vector<RuleToken> seedTokens, LaunchStatus& launchStatus) {
    if (newFolder_ && newFolder_->form().hasChanges(newFolder_->saved())) {
        return;
    }
    newFolder_ = std::make_unique<SmartFolderEditorModel>(launchStatus, std::nullopt, std::move(seedTokens));
    Q_EMIT newFolderChanged();
}

void SmartFolderEditorStore::clearNew() {
    if (newFolder_) {
        newFolder_.reset();
        Q_EMIT newFolderChanged();
    }
}

void SmartFolderEditorStore::prune(const std::set<std::string>& keeping) {
    std::erase_if(editors_, [&](const auto& entry) { return !keeping.contains(entry.first); });
    const auto before = unsavedIds_.size();
    std::erase_if(unsavedIds_, [&](const std::string& id) { return !keeping.contains(id); });
    if (unsavedIds_.size() != before) {
        Q_EMIT unsavedIdsChanged();
    }
}

void SmartFolderEditorStore::setUnsaved(bool hasChanges, const std::string& id) {
    if (hasChanges) {
        unsavedIds_.insert(id);
    } else {
        unsavedIds_.erase(id);
    }
    Q_EMIT unsavedIdsChanged();
}

} // namespace corvane
