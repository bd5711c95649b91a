#pragma once

#include "app/state/Observed.h"
#include "app/state/UserActionState.h"

#include <QObject>

#include <map>
#include <string>

namespace corvane {

// The Smart Folders' output folders: the ones that are missing, the ones lacking access, each
// folder's comparison key (published with the Smart Folders of the same snapshot), and whether
// the folder-access walkthrough is shown.
class OutputFolders final : public QObject, public FolderAccessState {
    Q_OBJECT

public:
    using IdSet = corvane::IdSet;

    CORVANE_OBSERVED_EDITED(IdSet, missingOutputFolderMappingIds, MissingOutputFolderMappingIds)
    CORVANE_OBSERVED_EDITED(IdSet, outputFolderAccessNeededMappingIds, OutputFolderAccessNeededMappingIds)
    CORVANE_OBSERVED(bool, showFolderAccessWalkthrough, ShowFolderAccessWalkthrough)

public:
    void editMissingOutputFolderMappingIds(const std::function<void(IdSet&)>& edit) override {
        editMissingOutputFolderMappingIds<>(edit);
    }
    void editOutputFolderAccessNeededMappingIds(const std::function<void(IdSet&)>& edit) override {
        editOutputFolderAccessNeededMappingIds<>(edit);
    }
    const std::map<std::string, std::string>& outputFolderKeys() const override { return outputFolderKeys_; }
    // Set with the Smart Folders of the same snapshot, before them; silent.
    void setOutputFolderKeys(std::map<std::string, std::string> keys) { outputFolderKeys_ = std::move(keys); }

Q_SIGNALS:
    void missingOutputFolderMappingIdsChanged();
    void outputFolderAccessNeededMappingIdsChanged();
    void showFolderAccessWalkthroughChanged();

private:
    std::map<std::string, std::string> outputFolderKeys_;
};

} // namespace corvane
