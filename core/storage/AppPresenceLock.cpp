#include "core/storage/AppPresenceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace corvane {

namespace {

constexpr auto retryWindow = std::chrono::seconds(1);
constexpr auto retryInterval = std::chrono::milliseconds(50);

struct ProcessLock {
    std::mutex mutex;
    std::optional<int> descriptor;
    std::optional<AppPresenceLock::Failure> failure;
};

ProcessLock& processLock() {
    static ProcessLock lock;
    return lock;
}

} // namespace

std::filesystem::path AppPresenceLock::url(const StoragePaths& paths) {
    return paths.locksURL() / "app.lock";
}

bool AppPresenceLock::holdForProcessLifetime(const StoragePaths& paths, Clock& clock) {
    ProcessLock& state = processLock();
    std::lock_guard guard(state.mutex);
    if (state.descriptor) {
        return true;
    }
    using Kind = Failure::Kind;
    const std::filesystem::path file = url(paths);
    std::string folderFailure;
    try {
        createPrivateDirectories(paths.locksURL());
    } catch (const StorageError& error) {
        // Opening the file decides; a folder that could not be made explains why that failed.
        folderFailure = error.what();
    }
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        state.failure =
            Failure{Kind::unusable, !folderFailure.empty() ? folderFailure
                                                           : "Couldn’t open the lock file “" + file.string() +
                                                                 "”: " + std::strerror(errno) + "."};
        return false;
    }
    const auto deadline = clock.now() + retryWindow;
    while (true) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            state.descriptor = descriptor;
            state.failure.reset();
            return true;
        }
        const int error = errno;
        if (error == EWOULDBLOCK && clock.now() < deadline && clock.sleepFor(retryInterval, {})) {
            continue;
        }
        ::close(descriptor);
        state.failure = error == EWOULDBLOCK
                            ? Failure{Kind::heldElsewhere, "The lock file “" + file.string() +
                                                               "” is held by another process (another "
                                                               "Corvane running?)."}
                            : Failure{Kind::unusable, "Couldn’t lock the file “" + file.string() +
                                                          "”: " + std::strerror(error) + "."};
        return false;
    }
}

std::optional<AppPresenceLock::Failure> AppPresenceLock::lastFailure() {
    ProcessLock& state = processLock();
    std::lock_guard guard(state.mutex);
    return state.failure;
}

bool AppPresenceLock::isHeld(const StoragePaths& paths) {
    const int descriptor = ::open(url(paths).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        return error == EWOULDBLOCK;
    }
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);
    return false;
}

} // namespace corvane
