#pragma once

#include "core/model/Records.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane {

class FailureStreaks;
class MappingTreeSync;
struct SyncControllerState;

// The sync controller's tree writes: the folder checks and the file writes of the Smart Folders,
// one write per Smart Folder at a time, with the folder states the views and the sync issues show
// and the "files:" streak. Bound to the GUI thread; writes run on the worker pool and nothing is
// written while storage is not open.
class TreeWrites final : public QObject {
    Q_OBJECT

public:
    using IdSet = std::set<std::string>;
    // Shows a full disk under the database at once; false for any other error.
    using StorageFullReport = std::function<bool(const std::exception_ptr&)>;

    // The state, the streaks and the stop token belong to the sync controller that holds this.
    TreeWrites(const SyncControllerState& state, FailureStreaks& failures,
               StorageFullReport reportIfStorageFull, std::stop_token stop);

    // Records the Smart Folders whose output folder needs access; writes no file.
    QCoro::Task<> checkFolderAccess(std::vector<MappingRecord> mappings);
    // Writes each Smart Folder that writes files; one already being written is written once
    // more afterwards. Answers the ids whose write wrote at least one file.
    QCoro::Task<IdSet> syncTrees(std::vector<MappingRecord> mappings, bool alwaysLog);

private:
    // Writes one Smart Folder, again for each request made meanwhile; true when a write wrote files.
    QCoro::Task<bool> writeTreeUntilCurrent(MappingRecord mapping, std::shared_ptr<MappingTreeSync> trees,
                                            bool alwaysLog);
    QCoro::Task<bool> writeTree(MappingRecord mapping, std::shared_ptr<MappingTreeSync> trees,
                                bool alwaysLog);
    std::shared_ptr<MappingTreeSync> makeTreeWriter() const;

    const SyncControllerState& state_;
    FailureStreaks& failures_;
    StorageFullReport reportIfStorageFull_;
    std::stop_token stop_;
    IdSet treeSyncingMappingIds_;
    IdSet treeRerunMappingIds_;
};

} // namespace corvane
