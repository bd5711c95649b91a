#pragma once

#include "app/state/Observed.h"
#include "app/state/UserActionState.h"
#include "core/model/Records.h"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The Smart Folders as the snapshot publishes them, and what the Smart Folder commands are doing
// to them: creating a label for one (by the label's key) or removing one.
class SmartFolders final : public QObject, public SmartFoldersState {
    Q_OBJECT

public:
    using IdSet = corvane::IdSet;

    CORVANE_OBSERVED(std::vector<MappingRecord>, mappings, Mappings)
    CORVANE_OBSERVED_EDITED(IdSet, creatingLabelKeys, CreatingLabelKeys)
    CORVANE_OBSERVED_EDITED(IdSet, removingMappingIds, RemovingMappingIds)

public:
    void editCreatingLabelKeys(const std::function<void(IdSet&)>& edit) override {
        editCreatingLabelKeys<>(edit);
    }
    void editRemovingMappingIds(const std::function<void(IdSet&)>& edit) override {
        editRemovingMappingIds<>(edit);
    }

    // The published Smart Folder with this id.
    std::optional<MappingRecord> mapping(const std::string& id) const;
    // The Smart Folders whose rule names the label, by name.
    std::vector<MappingRecord> smartFoldersUsing(const LabelRecord& label) const;

Q_SIGNALS:
    void mappingsChanged();
    void creatingLabelKeysChanged();
    void removingMappingIdsChanged();
};

} // namespace corvane
