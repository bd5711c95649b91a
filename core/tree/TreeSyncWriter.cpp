#include "core/tree/TreeSyncWriter.h"

#include "core/base/CancellationError.h"
#include "core/platform/BoundedWork.h"
#include "core/platform/Sha256Hex.h"
#include "core/platform/VolumeCaseSensitivity.h"
#include "core/storage/MappingRepository.h"
#include "core/tree/OutputFolderValidator.h"
#include "core/tree/TreeFileRepository.h"
#include "core/tree/TreeFiles.h"
#include "core/tree/TreeLockFiles.h"
#include "core/tree/TreeMessageJob.h"
#include "core/tree/TreeSyncPlan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace corvane {

namespace fs = std::filesystem;
using TreeMessageJob::MessageResult;

const TreeFileRecord* ThreadManifest::find(const std::string& relativePath) const {
    // Most threads save nothing: no hash of the path then.
    if (const auto it = changes_.empty() ? changes_.end() : changes_.find(relativePath);
        it != changes_.end()) {
        return &it->second;
    }
    const auto it = snapshot_->find(relativePath);
    return it == snapshot_->end() ? nullptr : &it->second;
}

void ThreadManifest::put(const TreeFileRecord& record) {
    changes_[record.relativePath] = record;
}

TreeFileInTheWayError::TreeFileInTheWayError(const std::string& relativePath)
    : CorvaneError("A file Corvane didn’t write is in the way at " + relativePath +
                   "; move or rename it so Corvane can write this email.") {}

TreeFileLookupError::TreeFileLookupError(const std::string& relativePath, int errorNumber)
    : CorvaneError("Corvane couldn’t look up " + relativePath + " in the output folder (" +
                   std::strerror(errorNumber) + "), so it didn’t write this email.") {}

TreeSyncWriter::TreeSyncWriter(std::shared_ptr<DatabasePool> dbPool, StoragePaths storagePaths,
                               GmailService& gmail, std::chrono::duration<double> lockTimeout,
                               TreeFileAccess files, Clock& clock, std::shared_ptr<SelectionCache> selections)
    : dbPool_(std::move(dbPool)), storagePaths_(std::move(storagePaths)), gmail_(&gmail),
      lockTimeout_(lockTimeout), files_(std::move(files)), clock_(&clock),
      selections_(selections ? std::move(selections) : std::make_shared<SelectionCache>(dbPool_)) {}

TreeFileCheck TreeSyncWriter::checkExistingFile(const std::string& relativePath, const fs::path& outputRoot,
                                                ThreadManifest& manifest, MessageOutcome& outcome) const {
    // A stored path that would climb out of the folder is never looked at.
    if (!isSafeRelativePath(relativePath)) {
        return TreeFileCheck::of(TreeFileCheck::Kind::missing);
    }
    const auto* row = manifest.find(relativePath);
    const auto result = files_.check(pathInside(outputRoot, relativePath), row);
    switch (result.kind) {
    case TreeFileCheck::Kind::unchanged:
    case TreeFileCheck::Kind::modified:
        ++outcome.checked;
        break;
    case TreeFileCheck::Kind::missing:
        break;
    case TreeFileCheck::Kind::cloudOnly:
        ++outcome.checked;
        outcome.cloudOnly.push_back(relativePath);
        break;
    case TreeFileCheck::Kind::restat: {
        auto updated = *row;
        updated.fileSize = result.stat->size;
        updated.fileModifiedNs = result.stat->modificationTimeNanoseconds;
        updated.fileInode = static_cast<std::int64_t>(result.stat->inode);
        TreeFileRepository(dbPool_).upsert(updated);
        manifest.put(updated);
        outcome.manifestUpdates[relativePath] = updated;
        ++outcome.checked;
        break;
    }
    }
    return result;
}

namespace {

void moveAppend(std::vector<std::string>& to, std::vector<std::string>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

void sortUnique(std::vector<std::string>& paths) {
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

// Runs the thread jobs, at most maximumThreadsInFlight at once and started in plan order, and
// hands the results to `merge` on the calling thread in the order they finish. A stop ends the
// run with CancellationError once the running conversations are done.
void runThreadJobs(const TreeSyncPlan& plan, const TreeMessageJob::Context& context,
                   const std::function<void(std::vector<MessageResult>)>& merge) {
    static const std::vector<TreeSyncPlan::MessageJob> noJobs;
    runBounded<std::vector<MessageResult>>(
        plan.orderedThreadIds.size(), TreeSyncWriter::maximumThreadsInFlight, context.stop,
        [&](std::size_t index, std::stop_token) {
            const auto& threadId = plan.orderedThreadIds[index];
            const auto jobs = plan.jobsByThread.find(threadId);
            return TreeMessageJob::syncThread(jobs == plan.jobsByThread.end() ? noJobs : jobs->second,
                                              threadId, context);
        },
        [&](std::size_t, std::vector<MessageResult>&& results) { merge(std::move(results)); });
}

std::optional<std::string> folderKey(const std::optional<std::string>& path) {
    if (!path) {
        return std::nullopt;
    }
    return OutputFolderValidator::comparisonKey(*path);
}

// Whether the stored Smart Folder still writes into the folder of `mapping`. One removed since,
// or pointed at another folder, has nothing left to do here: a write asked for with the Smart
// Folder as it was (by a pass that listed it earlier) must neither write nor prune.
bool stillWritesHere(DatabasePool& dbPool, const MappingRecord& mapping) {
    const auto written = folderKey(mapping.outputPath);
    return dbPool.read([&](DatabaseConnection& db) {
        const auto stored = MappingRepository::fetch(db, mapping.id);
        return stored && folderKey(stored->outputPath) == written;
    });
}

// Run under the tree lock as a write ends. The Smart Folder was pointed at another folder
// meanwhile: that move forgot what it had written, and the rows this write added name files of
// the old folder, which a write of the new one would take for its own.
void forgetIfMoved(DatabasePool& dbPool, const MappingRecord& mapping) {
    const auto written = folderKey(mapping.outputPath);
    const auto moved = [&](DatabaseConnection& db) {
        const auto stored = MappingRepository::fetch(db, mapping.id);
        return stored && folderKey(stored->outputPath) != written;
    };
    // Almost always it was not moved: a read says so without taking the write lock.
    if (!dbPool.read(moved)) {
        return;
    }
    dbPool.write([&](DatabaseConnection& db) {
        if (moved(db)) {
            forgetWrittenFiles(db, mapping.id);
        }
    });
}

} // namespace

TreeSyncReport TreeSyncWriter::sync(const MappingRecord& mapping, const fs::path& outputRoot,
                                    std::chrono::system_clock::time_point now,
                                    const ProgressCallback& progress, std::stop_token stop) const {
    if (mappingLayoutFromString(mapping.layout) != MappingLayout::markdownFiles) {
        throw TreeLayoutError();
    }
    auto treeLock = acquireTreeLock(mapping.id, storagePaths_.root, lockTimeout_, *clock_, stop);
    auto folderLock = acquireFolderLock(outputRoot, storagePaths_.root, lockTimeout_, *clock_, stop);
    std::optional<TreeSyncReport> report;
    try {
        report = syncLocked(mapping, outputRoot, now, progress, stop);
    } catch (...) {
        try {
            forgetIfMoved(*dbPool_, mapping);
        } catch (...) {
        }
        throw;
    }
    if (!report) {
        // What the new folder's writes recorded is theirs.
        return {};
    }
    forgetIfMoved(*dbPool_, mapping);
    folderLock.release();
    treeLock.release();
    return *report;
}

std::optional<TreeSyncReport> TreeSyncWriter::syncLocked(const MappingRecord& mapping,
                                                         const fs::path& outputRoot,
                                                         std::chrono::system_clock::time_point now,
                                                         const ProgressCallback& progress,
                                                         std::stop_token stop) const {
    const TreeFileRepository treeFiles(dbPool_);
    // The manifest as the write starts; what the write saves is kept beside it in `updates`, so
    // an unchanged write holds one copy of it.
    const auto snapshot = treeFiles.fetchAll(mapping.id);
    // Read only when what it comes from changed since an earlier write or snapshot read it.
    const auto selection = selections_->selections({mapping}, std::chrono::system_clock::now()).front();
    // Looked at once the selection is read: a Smart Folder still stored now was stored when its
    // messages were selected, so a removal (which takes the messages with it) never passes for
    // messages the Smart Folder no longer wants.
    if (!stillWritesHere(*dbPool_, mapping)) {
        return std::nullopt;
    }
    fs::create_directories(outputRoot);
    const auto refsAtStart =
        dbPool_->read([&](DatabaseConnection& db) { return TreeAttachmentRefs::fetchAll(db, mapping.id); });
    // Only references need the ids, and most Smart Folders keep none.
    std::set<std::string> messageIds;
    if (!refsAtStart.empty()) {
        for (const auto& message : selection->messages) {
            messageIds.insert(message.messageId);
        }
    }
    std::unordered_map<std::string, std::vector<TreeAttachmentRefRecord>> refsByThread;
    for (const auto& ref : refsAtStart) {
        refsByThread[ref.threadId].push_back(ref);
    }

    const std::int64_t messageCount = static_cast<std::int64_t>(selection->messages.size());
    const TreeSyncPlan plan(selection->messages);
    TreeSyncReport report;
    std::set<std::string> desired;
    TreeManifest updates;
    const auto owned = [&](const std::string& path) {
        return updates.contains(path) || snapshot.contains(path);
    };
    TreeSyncProgress state{.totalMessages = messageCount,
                           .totalFiles = static_cast<std::int64_t>(snapshot.size())};
    auto publish = [&] {
        if (progress) {
            progress(state);
        }
    };
    publish();

    const TreeMessageJob::Context context{
        *this,        mapping,  outputRoot, *selection,
        refsByThread, snapshot, now,        volumeSupportsCaseSensitiveNames(outputRoot) != true,
        stop};
    runThreadJobs(plan, context, [&](std::vector<MessageResult> results) {
        for (auto& result : results) {
            if (result.outcome) {
                auto& outcome = *result.outcome;
                for (auto& [path, record] : outcome.manifestUpdates) {
                    updates[path] = std::move(record);
                }
                desired.merge(outcome.desired);
                state.cloudOnlyFiles += static_cast<std::int64_t>(outcome.cloudOnly.size());
                moveAppend(report.written, outcome.written);
                moveAppend(report.modified, outcome.modified);
                moveAppend(report.cloudOnly, outcome.cloudOnly);
                moveAppend(report.errors, outcome.fileProblems);
                state.filesChecked += outcome.checked;
                state.messagesFetched += outcome.fetched ? 1 : 0;
            } else if (result.errorDescription) {
                report.errors.push_back(std::string(result.stem) + ": " + *result.errorDescription);
                for (const auto& path : TreeSyncPlan::candidatePaths(result.stem)) {
                    if (owned(path)) {
                        desired.insert(path);
                    }
                }
            }
            ++state.messagesDone;
            state.filesWritten = static_cast<std::int64_t>(report.written.size());
            publish();
        }
    });
    // A message cut short by the stop looks failed, and what it did not write looks unwanted:
    // a stopped write removes nothing and says it was stopped.
    throwIfCancelled(stop);

    // References are written only when some belong to messages the Smart Folder no longer
    // holds, and read again only when this write may have changed them.
    const bool staleRefs = std::any_of(refsAtStart.begin(), refsAtStart.end(),
                                       [&](const auto& ref) { return !messageIds.contains(ref.messageId); });
    if (staleRefs) {
        dbPool_->write(
            [&](DatabaseConnection& db) { TreeAttachmentRefs::deleteAll(db, mapping.id, messageIds); });
    }
    const auto refsNow = staleRefs || state.messagesFetched > 0 ? dbPool_->read([&](DatabaseConnection& db) {
        return TreeAttachmentRefs::fetchAll(db, mapping.id);
    })
                                                                : refsAtStart;
    for (const auto& ref : refsNow) {
        desired.insert(ref.relativePath);
    }

    std::vector<std::string> toRemove;
    for (const auto& [path, record] : snapshot) {
        if (!desired.contains(path)) {
            toRemove.push_back(path);
        }
    }
    for (const auto& [path, record] : updates) {
        if (!snapshot.contains(path) && !desired.contains(path)) {
            toRemove.push_back(path);
        }
    }
    std::sort(toRemove.begin(), toRemove.end());
    std::set<std::string> forgotten;
    if (!toRemove.empty()) {
        state.phase = TreeSyncProgress::Phase::removing;
        state.filesToRemove = static_cast<std::int64_t>(toRemove.size());
        publish();
        for (const auto& path : toRemove) {
            bool removed = true;
            if (const auto file = resolveRegularFile(path, outputRoot)) {
                FileHardening::makeWritable(*file);
                if (::unlink(file->c_str()) != 0 && errno != ENOENT) {
                    // Kept with its row, so the next write tries again.
                    const int error = errno;
                    try {
                        FileHardening::makeReadOnly(*file, false);
                    } catch (const std::exception&) {
                    }
                    report.errors.push_back(
                        path + ": Corvane couldn’t remove this file: " + std::strerror(error) + ".");
                    removed = false;
                } else {
                    pruneEmptyParents(file->parent_path(), outputRoot);
                }
            }
            if (removed) {
                treeFiles.remove(mapping.id, path);
                forgotten.insert(path);
                report.pruned.push_back(path);
            }
            ++state.filesRemoved;
        }
        publish();
    }

    // Drift: files in the folder that no row owns, found in the one walk over the folder. Rows
    // saved by messages that failed later are in no outcome, and rows may have been forgotten
    // meanwhile; the stored row count tells, and only then is the manifest read again.
    std::size_t expectedRows = snapshot.size() - forgotten.size();
    for (const auto& [path, record] : updates) {
        expectedRows += snapshot.contains(path) || forgotten.contains(path) ? 0 : 1;
    }
    std::optional<TreeManifest> stored;
    if (treeFiles.count(mapping.id) != expectedRows) {
        stored = treeFiles.fetchAll(mapping.id);
    }
    report.drift =
        unownedFilesRemovingTemporaries(outputRoot, storagePaths_.root, [&](const std::string& path) {
            return stored ? stored->contains(path) : !forgotten.contains(path) && owned(path);
        });

    std::sort(report.written.begin(), report.written.end());
    std::sort(report.pruned.begin(), report.pruned.end());
    std::sort(report.drift.begin(), report.drift.end());
    sortUnique(report.modified);
    sortUnique(report.cloudOnly);
    return report;
}

std::vector<std::string>
TreeSyncWriter::removeOwnedFiles(const MappingRecord& mapping, const fs::path& outputRoot,
                                 const std::shared_ptr<DatabasePool>& dbPool,
                                 const StoragePaths& storagePaths, std::chrono::duration<double> lockTimeout,
                                 const TreeFileAccess& files, Clock& clock, std::stop_token stop) {
    auto treeLock = acquireTreeLock(mapping.id, storagePaths.root, lockTimeout, clock, stop);
    auto folderLock = acquireFolderLock(outputRoot, storagePaths.root, lockTimeout, clock, stop);

    const TreeFileRepository treeFiles(dbPool);
    std::vector<std::string> deleted;
    for (const auto& [path, row] : treeFiles.fetchAll(mapping.id)) {
        const auto file = resolveRegularFile(path, outputRoot);
        if (!file) {
            continue;
        }
        const auto check = files.check(file->native(), &row);
        if (check.kind != TreeFileCheck::Kind::unchanged && check.kind != TreeFileCheck::Kind::restat) {
            continue;
        }
        FileHardening::makeWritable(*file);
        if (::unlink(file->c_str()) == 0) {
            pruneEmptyParents(file->parent_path(), outputRoot);
            deleted.push_back(path);
        }
    }
    treeFiles.deleteForMapping(mapping.id);
    dbPool->write([&](DatabaseConnection& db) { TreeAttachmentRefs::deleteAll(db, mapping.id, {}); });

    for (const char* folder : {"messages", "attachments", "eml"}) {
        removeEmptyFolders(outputRoot / folder);
    }
    if (isRealDirectory(outputRoot)) {
        std::error_code error;
        if (fs::directory_iterator(outputRoot, error) == fs::directory_iterator{} && !error) {
            ::rmdir(outputRoot.c_str());
        }
    }
    folderLock.release();
    treeLock.release();
    return deleted;
}

} // namespace corvane
