#pragma once

#include "core/base/LoggableError.h"
#include "core/platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <variant>

namespace corvane {

// A tree or output-folder lock could not be taken.
class TreeSyncLockError : public CorvaneError, public LoggableError {
public:
    struct CannotOpen {
        std::string path;
        int errorNumber = 0;
        bool operator==(const CannotOpen&) const = default;
    };
    struct TimedOut {
        std::string mappingId;
        std::int64_t seconds = 0;
        bool operator==(const TimedOut&) const = default;
    };
    struct OutputFolderTimedOut {
        std::string folderPath;
        std::int64_t seconds = 0;
        bool operator==(const OutputFolderTimedOut&) const = default;
    };
    using Case = std::variant<CannotOpen, TimedOut, OutputFolderTimedOut>;

    explicit TreeSyncLockError(Case error);

    const Case& error() const { return case_; }

private:
    Case case_;
};

// The process's open lock files. Two tasks of this process meet at an entry's `held` flag;
// two processes meet at the file lock itself (flock on a descriptor kept open).
class LockFileTable {
public:
    // Opens a lock file; returns the descriptor or -1 with errno set. Replaceable so tests can
    // make opening fail.
    using Opener = std::function<int(const std::string& path)>;

    LockFileTable();
    explicit LockFileTable(Opener opener);
    ~LockFileTable();
    LockFileTable(const LockFileTable&) = delete;
    LockFileTable& operator=(const LockFileTable&) = delete;

    static LockFileTable& shared();

    // One non-blocking attempt: true when this call took the lock, false when it is busy.
    // Throws TreeSyncLockError (cannot open) when the file cannot be opened.
    bool tryLock(const std::string& path);
    void unlock(const std::string& path) noexcept;

    std::size_t openEntryCount() const;

private:
    struct Entry {
        int fileDescriptor = -1;
        bool held = false;
    };
    int openLockFile(const std::string& path);
    static bool isSameFile(int fileDescriptor, const std::string& path);
    void closeIdleEntries();

    Opener opener_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

// A lock this process holds; released when it goes away (or earlier through `release`).
class HeldLockFile {
public:
    HeldLockFile(std::string path, LockFileTable& table) : path_(std::move(path)), table_(&table) {}
    HeldLockFile(HeldLockFile&& other) noexcept : path_(std::move(other.path_)), table_(other.table_) {
        other.table_ = nullptr;
    }
    HeldLockFile& operator=(HeldLockFile&&) = delete;
    ~HeldLockFile() { release(); }

    const std::string& path() const { return path_; }
    void release() noexcept {
        if (table_) {
            table_->unlock(path_);
            table_ = nullptr;
        }
    }

private:
    std::string path_;
    LockFileTable* table_;
};

// Waits for the named lock file in the `locks` folder of the storage root, trying every
// 100 ms; throws `timeoutError` past the time-out and CancellationError when stopped.
HeldLockFile acquireLockFile(const std::string& name, const std::filesystem::path& storageRoot,
                             std::chrono::duration<double> timeout, const TreeSyncLockError& timeoutError,
                             LockFileTable& table, Clock& clock, std::stop_token stop);

std::string treeLockName(const std::string& mappingId);
std::string folderLockName(const std::filesystem::path& outputRoot);

HeldLockFile acquireTreeLock(const std::string& mappingId, const std::filesystem::path& storageRoot,
                             std::chrono::duration<double> timeout, Clock& clock, std::stop_token stop = {});
HeldLockFile acquireFolderLock(const std::filesystem::path& outputRoot,
                               const std::filesystem::path& storageRoot,
                               std::chrono::duration<double> timeout, Clock& clock,
                               std::stop_token stop = {});

} // namespace corvane
