/*
 * Serializes tree writes, within one process and between processes, through lock files.
 * `acquireTreeLock` and `acquireFolderLock` derive a file name and a time-out error, then
 * `acquireLockFile` polls `LockFileTable::tryLock` until it succeeds, the deadline passes or a
 * stop is requested. The table guards its entries with one mutex and marks an entry held once its
 * file is locked. The returned `HeldLockFile` leads back to `unlock`, which leaves the descriptor
 * open for the next attempt.
 */
#include "core/tree/TreeLockFiles.h"

#include "core/base/CancellationError.h"
#include "core/platform/Sha256Hex.h"
#include "core/text/FilenameSanitizer.h"
#include "core/tree/OutputFolderValidator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane {

namespace {

// `std::visit` needs an overload for each alternative, so a new case in the variant does not
// compile until it has its text here.
std::string describe(const TreeSyncLockError::Case& error) {
    struct Describe {
        std::string operator()(const TreeSyncLockError::CannotOpen& e) const {
            return "Cannot open tree sync lock file at " + e.path + ": " + std::strerror(e.errorNumber) +
                   " (errno " + std::to_string(e.errorNumber) + ").";
        }
        // The mapping ID is left out of the text; callers can still read it through `error()`.
        std::string operator()(const TreeSyncLockError::TimedOut& e) const {
            return "Another sync of this Smart Folder (perhaps by the corvane command) was still running "
                   "after " +
                   std::to_string(e.seconds) + "s. Try again once it finishes.";
        }
        std::string operator()(const TreeSyncLockError::OutputFolderTimedOut& e) const {
            return "Another Smart Folder writing to " + e.folderPath + " was still syncing after " +
                   std::to_string(e.seconds) + "s. Try again once it finishes.";
        }
    };
    return std::visit(Describe{}, error);
}

// O_CLOEXEC keeps the descriptor out of programs this process starts: an inherited copy would keep
// the lock alive after this process closed its own.
int openForLocking(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

bool isTransient(int errorNumber) {
    return errorNumber == EPERM || errorNumber == EINTR || errorNumber == EACCES || errorNumber == ENFILE ||
           errorNumber == EMFILE || errorNumber == EAGAIN;
}

std::int64_t wholeSeconds(std::chrono::duration<double> timeout) {
    const double seconds = timeout.count();
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    // The maximum rounds up to 2^63 as a double, which no longer fits the integer, so equality
    // must be caught too. Ordinary values are cut, not rounded: 2.9 s gives 2.
    if (seconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(seconds);
}

Clock::TimePoint deadlineAfter(Clock::TimePoint now, std::chrono::duration<double> timeout) {
    // A time-out too large (or not a number) to add waits as long as the clock can count.
    const double seconds = timeout.count();
    // Compared in floating-point seconds before any conversion, because casting or adding an
    // oversized time-out would overflow the clock's integer ticks.
    const auto room = std::chrono::duration<double>(Clock::TimePoint::max() - now).count();
    if (std::isnan(seconds) || seconds >= room) {
        return Clock::TimePoint::max();
    }
    if (seconds <= 0) {
        return now;
    }
    return now + std::chrono::duration_cast<Clock::Duration>(timeout);
}

} // namespace

// The base class is initialised before `case_`, so `describe` reads the error before it is moved
// from.
TreeSyncLockError::TreeSyncLockError(Case error) : CorvaneError(describe(error)), case_(std::move(error)) {}

LockFileTable::LockFileTable() : LockFileTable(openForLocking) {}

LockFileTable::LockFileTable(Opener opener) : opener_(std::move(opener)) {}

LockFileTable::~LockFileTable() {
    for (auto& [path, entry] : entries_) {
        ::close(entry.fileDescriptor);
    }
}

LockFileTable& LockFileTable::shared() {
    static LockFileTable table;
    return table;
}

int LockFileTable::openLockFile(const std::string& path) {
    while (true) {
        const int fd = opener_(path);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EINTR) {
            throw TreeSyncLockError(TreeSyncLockError::CannotOpen{path, errno});
        }
    }
}

// Device and inode together identify a file. A deleted path makes `stat` fail, which also counts
// as not the same.
bool LockFileTable::isSameFile(int fileDescriptor, const std::string& path) {
    struct stat opened{};
    struct stat current{};
    return ::fstat(fileDescriptor, &opened) == 0 && ::stat(path.c_str(), &current) == 0 &&
           opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
}

bool LockFileTable::tryLock(const std::string& path) {
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        known = entries_.contains(path);
    }
    if (!known) {
        const int fd = openLockFile(path);
        std::lock_guard lock(mutex_);
        // The file was opened without the mutex, so another thread may have added the entry
        // meanwhile. The spare descriptor has its own open file description, so closing it leaves
        // a lock taken through the other one alone.
        if (entries_.contains(path)) {
            ::close(fd);
        } else {
            entries_[path] = Entry{fd, false};
        }
    }

    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    // The entry can be gone already, when another thread's `closeIdleEntries` ran between the two
    // locked sections. That counts as busy, and a polling caller opens the file again on its next
    // attempt.
    if (it == entries_.end() || it->second.held) {
        return false;
    }
    if (::flock(it->second.fileDescriptor, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    if (!isSameFile(it->second.fileDescriptor, path)) {
        // The file was deleted or replaced since it was opened: a lock on it guards nothing.
        ::flock(it->second.fileDescriptor, LOCK_UN);
        ::close(it->second.fileDescriptor);
        entries_.erase(it);
        const int fd = openLockFile(path);
        it = entries_.emplace(path, Entry{fd, false}).first;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            return false;
        }
    }
    // Must be set before the clean-up below, which would otherwise close the descriptor just
    // locked.
    it->second.held = true;
    closeIdleEntries();
    return true;
}

// The caller must hold `mutex_`. Nothing happens up to 32 entries; at 33 with 2 held, the 31 idle
// ones are closed and 2 remain.
void LockFileTable::closeIdleEntries() {
    if (entries_.size() <= 32) {
        return;
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.held) {
            ++it;
        } else {
            ::close(it->second.fileDescriptor);
            it = entries_.erase(it);
        }
    }
}

void LockFileTable::unlock(const std::string& path) noexcept {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it != entries_.end() && it->second.held) {
        ::flock(it->second.fileDescriptor, LOCK_UN);
        it->second.held = false;
    }
}

std::size_t LockFileTable::openEntryCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// The lock is tried before the deadline is checked, so a zero time-out still gets one attempt.
// `table` must outlive the returned object, which keeps a pointer to it.
HeldLockFile acquireLockFile(const std::string& name, const std::filesystem::path& storageRoot,
                             std::chrono::duration<double> timeout, const TreeSyncLockError& timeoutError,
                             LockFileTable& table, Clock& clock, std::stop_token stop) {
    const auto folder = storageRoot / "locks";
    std::filesystem::create_directories(folder);
    const auto path = (folder / name).string();
    const auto deadline = deadlineAfter(clock.now(), timeout);
    int transientFailures = 0;
    while (true) {
        try {
            if (table.tryLock(path)) {
                return HeldLockFile(path, table);
            }
        } catch (const TreeSyncLockError& error) {
            const auto* cannotOpen = std::get_if<TreeSyncLockError::CannotOpen>(&error.error());
            // Transient failures are counted over the whole wait and not reset: three are
            // tolerated, the fourth is rethrown. Other open errors end the wait at once.
            if (!cannotOpen || !isTransient(cannotOpen->errorNumber) || transientFailures >= 3) {
                throw;
            }
            ++transientFailures;
        }
        if (clock.now() >= deadline) {
            throw timeoutError;
        }
        if (stop.stop_requested() || !clock.sleepFor(std::chrono::milliseconds(100), stop)) {
            throw CancellationError();
        }
    }
}

std::string treeLockName(const std::string& mappingId) {
    return "tree-" + FilenameSanitizer::sanitize(mappingId, "mapping") + ".lock";
}

// Hashing the comparison key turns a path of any length, slashes included, into one short file
// name. Roots with equal keys share a lock.
std::string folderLockName(const std::filesystem::path& outputRoot) {
    return "folder-" + sha256Hex(OutputFolderValidator::comparisonKey(outputRoot)) + ".lock";
}

HeldLockFile acquireTreeLock(const std::string& mappingId, const std::filesystem::path& storageRoot,
                             std::chrono::duration<double> timeout, Clock& clock, std::stop_token stop) {
    const TreeSyncLockError timedOut(TreeSyncLockError::TimedOut{mappingId, wholeSeconds(timeout)});
    return acquireLockFile(treeLockName(mappingId), storageRoot, timeout, timedOut, LockFileTable::shared(),
                           clock, std::move(stop));
}

HeldLockFile acquireFolderLock(const std::filesystem::path& outputRoot,
                               const std::filesystem::path& storageRoot,
                               std::chrono::duration<double> timeout, Clock& clock, std::stop_token stop) {
    const TreeSyncLockError timedOut(
        TreeSyncLockError::OutputFolderTimedOut{outputRoot.string(), wholeSeconds(timeout)});
    return acquireLockFile(folderLockName(outputRoot), storageRoot, timeout, timedOut,
                           LockFileTable::shared(), clock, std::move(stop));
}

} // namespace corvane
