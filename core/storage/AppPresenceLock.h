#pragma once

#include "core/platform/Clock.h"
#include "core/storage/StoragePaths.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// While the application runs it holds an exclusive flock on "locks/app.lock" under the storage
// root; the command-line tool tests that lock to learn whether the application is running.
class AppPresenceLock {
public:
    AppPresenceLock() = delete;

    static std::filesystem::path url(const StoragePaths& paths);

    // Takes the lock and keeps it until the process ends; true when this process holds it
    // afterwards. A lock another process holds is retried for about a second, so a tool probing
    // it at that instant cannot leave the application unlocked for its whole run. Never throws.
    static bool holdForProcessLifetime(const StoragePaths& paths, Clock& clock = SystemClock::shared());

    // Why an attempt failed: another process holds the lock (normally a running Corvane), or the
    // lock file can't be opened or locked at all (a read-only or full disk, permissions).
    struct Failure {
        enum class Kind { heldElsewhere, unusable };
        Kind kind = Kind::unusable;
        // Names the lock file, or the folder that could not be made for it.
        std::string description;
    };
    // The last attempt's failure; none once the lock is held.
    static std::optional<Failure> lastFailure();

    // True when some other open file description holds the lock; false otherwise, including on
    // every error. Never throws, never creates the file.
    static bool isHeld(const StoragePaths& paths);
};

} // namespace corvane
