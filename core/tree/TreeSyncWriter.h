#pragma once

#include "core/gmail/GmailService.h"
#include "core/model/Records.h"
#include "core/platform/Clock.h"
#include "core/storage/DatabasePool.h"
#include "core/storage/SelectionCache.h"
#include "core/storage/StoragePaths.h"
#include "core/tree/TreeFileAccess.h"
#include "core/tree/TreeFileRecord.h"
#include "core/tree/TreeSyncProgress.h"
#include "core/tree/TreeSyncReport.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {

// A thread job's view of the manifest: the rows loaded at the start of the write plus the rows
// its messages saved since, which later messages of the same thread see at once.
class ThreadManifest {
public:
    explicit ThreadManifest(const TreeManifest& snapshot) : snapshot_(&snapshot) {}

    const TreeFileRecord* find(const std::string& relativePath) const;
    void put(const TreeFileRecord& record);

private:
    const TreeManifest* snapshot_;
    std::unordered_map<std::string, TreeFileRecord> changes_;
};

// What one message's job did.
struct MessageOutcome {
    std::map<std::string, TreeFileRecord> manifestUpdates;
    std::set<std::string> desired;
    std::vector<std::string> written;
    std::vector<std::string> modified;
    std::vector<std::string> cloudOnly;
    std::int64_t checked = 0;
    bool fetched = false;
    // Problems with single files that did not stop the message ("path: description").
    std::vector<std::string> fileProblems;
};

// Brings one Smart Folder's output folder up to date with what the database holds for it.
// Immutable; one writer serves concurrent writes of different Smart Folders, and the lock files
// keep two writes off one Smart Folder or one output folder, also across processes.
class TreeSyncWriter {
public:
    using ProgressCallback = std::function<void(const TreeSyncProgress&)>;

    // At most this many conversations are worked on at once.
    static constexpr std::size_t maximumThreadsInFlight = 12;

    // Writes read what the Smart Folders select through `selections`, which writers and readers of
    // the same pool may share; without one the writer keeps its own.
    TreeSyncWriter(std::shared_ptr<DatabasePool> dbPool, StoragePaths storagePaths, GmailService& gmail,
                   std::chrono::duration<double> lockTimeout, TreeFileAccess files,
                   Clock& clock = SystemClock::shared(), std::shared_ptr<SelectionCache> selections = {});

    // `mapping` must write files ("markdownFiles"). Throws the lock errors, the file system's
    // error when the folder cannot be created, and database errors; a failing message only
    // becomes an entry of `errors`. A stop ends the write with CancellationError before any
    // file is removed. A Smart Folder no longer stored, or stored with another output folder, as
    // the write starts is not written (an empty report). When its stored output folder is no
    // longer the one of `mapping` as the write ends, the write forgets the record of written files.
    TreeSyncReport sync(const MappingRecord& mapping, const std::filesystem::path& outputRoot,
                        std::chrono::system_clock::time_point now, const ProgressCallback& progress = {},
                        std::stop_token stop = {}) const;

    // Deletes the Smart Folder's files that are still exactly as written, forgets its whole
    // manifest and tidies away empty folders. Returns the deleted paths in order.
    static std::vector<std::string>
    removeOwnedFiles(const MappingRecord& mapping, const std::filesystem::path& outputRoot,
                     const std::shared_ptr<DatabasePool>& dbPool, const StoragePaths& storagePaths,
                     std::chrono::duration<double> lockTimeout, const TreeFileAccess& files,
                     Clock& clock = SystemClock::shared(), std::stop_token stop = {});

    // Checks one owned file for a message and keeps the row's stat facts current.
    TreeFileCheck checkExistingFile(const std::string& relativePath, const std::filesystem::path& outputRoot,
                                    ThreadManifest& manifest, MessageOutcome& outcome) const;

    const std::shared_ptr<DatabasePool>& dbPool() const { return dbPool_; }
    const StoragePaths& storagePaths() const { return storagePaths_; }
    GmailService& gmail() const { return *gmail_; }
    const TreeFileAccess& files() const { return files_; }

private:
    // Nothing when the Smart Folder was removed or moved since `mapping` was read.
    std::optional<TreeSyncReport> syncLocked(const MappingRecord& mapping,
                                             const std::filesystem::path& outputRoot,
                                             std::chrono::system_clock::time_point now,
                                             const ProgressCallback& progress, std::stop_token stop) const;

    std::shared_ptr<DatabasePool> dbPool_;
    StoragePaths storagePaths_;
    GmailService* gmail_;
    std::chrono::duration<double> lockTimeout_;
    TreeFileAccess files_;
    Clock* clock_;
    std::shared_ptr<SelectionCache> selections_;
};

// The Smart Folder does not write a tree of files.
class TreeLayoutError : public CorvaneError {
public:
    TreeLayoutError()
        : CorvaneError("Only Smart Folders that write Markdown or HTML files have a tree to write.") {}
};

// A file Corvane did not write stands where a message's file belongs.
class TreeFileInTheWayError : public CorvaneError {
public:
    explicit TreeFileInTheWayError(const std::string& relativePath);
};

// The file system could not say what stands at a path where a message's file belongs.
class TreeFileLookupError : public CorvaneError {
public:
    TreeFileLookupError(const std::string& relativePath, int errorNumber);
};

} // namespace corvane
