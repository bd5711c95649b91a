#pragma once

#include "app/ui/editor/SmartFolderEditorModel.h"

#include <QObject>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane {

class LaunchStatus;

// The editor models of one main window: one per stored Smart Folder, made when it is first
// shown and kept so unsaved edits survive a change of selection, and the one new Smart Folder
// being composed. `unsavedIds` (marked in the sidebar) follows the models one event-loop turn
// after their forms change.
class SmartFolderEditorStore final : public QObject {
    Q_OBJECT
public:
    explicit SmartFolderEditorStore(QObject* parent = nullptr) : QObject(parent) {}
    ~SmartFolderEditorStore() override;

    // The Smart Folder's model, made on first use. The record is handed to the kept model too,
    // so a change made while it was not shown (a rename, a save in another window) reaches it.
    SmartFolderEditorModel& editor(const MappingRecord& record, LaunchStatus& launchStatus);
    void beginNew(std::vector<RuleToken> seedTokens, LaunchStatus& launchStatus);
    void clearNew();
    void prune(const std::set<std::string>& keeping);
    void setUnsaved(bool hasChanges, const std::string& id);

    SmartFolderEditorModel* newFolder() const { return newFolder_.get(); }
    const std::set<std::string>& unsavedIds() const { return unsavedIds_; }
    SmartFolderEditorModel* existingEditor(const std::string& id) const;

Q_SIGNALS:
    void unsavedIdsChanged();
    void newFolderChanged();

private:
    std::map<std::string, std::unique_ptr<SmartFolderEditorModel>> editors_;
    std::set<std::string> unsavedIds_;
    std::unique_ptr<SmartFolderEditorModel> newFolder_;
};

} // namespace corvane
