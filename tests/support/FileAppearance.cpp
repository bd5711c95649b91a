/*
 * Waits for a file by watching its parent folder with inotify and sleeping in poll for the time
 * left, looking at the path again after each wake-up.
 */
#include "tests/support/FileAppearance.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>

namespace corvane::testing {

bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds bound) {
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (events < 0) {
        // Without inotify there is no waiting, just one look.
        return std::filesystem::exists(path);
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool found = false;
    if (::inotify_add_watch(events, path.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) >= 0) {
        // Checked after the watch is in place, so a file made in between is not missed.
        while (!(found = std::filesystem::exists(path))) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{events, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                // A last look, for a file that appeared just as time ran out or poll failed.
                found = std::filesystem::exists(path);
                break;
            }
            std::array<char, 4096> drained{};
            // The descriptor is non-blocking, so read fails once the queue is empty. Events left
            // unread would make the next poll return at once.
            while (::read(events, drained.data(), drained.size()) > 0) {
            }
        }
    } else {
        found = std::filesystem::exists(path);
    }
    ::close(events);
    return found;
}

} // namespace corvane::testing
