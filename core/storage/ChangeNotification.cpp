/*
 * Carries a signal between processes through the file system: posting opens the signal file for
 * writing, stamps it and closes it, and an observer's thread sees that close through inotify and
 * runs its callback. Both sides derive the same path from the storage root. The observer's thread
 * sleeps in poll on two descriptors, one for folder events and one that its destruction writes to,
 * so it can be stopped while no signal arrives.
 */
#include "core/storage/ChangeNotification.h"

#include "core/storage/StoragePaths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace corvane {

const std::string& ChangeNotification::name() {
    static const std::string text = CorvaneConstants::bundleIdentifier() + ".changed";
    return text;
}

std::filesystem::path ChangeNotification::signalURL(const std::filesystem::path& storageRoot) {
    return StoragePaths{storageRoot}.locksURL() / name();
}

void ChangeNotification::post(const std::filesystem::path& storageRoot) {
    try {
        createPrivateDirectories(StoragePaths{storageRoot}.locksURL());
    } catch (const StorageError&) {
        return;
    }
    // With O_NOFOLLOW a symbolic link in the file's place makes the open fail, and the signal is
    // dropped like any other that cannot be written.
    const int descriptor =
        ::open(signalURL(storageRoot).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return;
    }
    ::futimens(descriptor, nullptr);
    // Closing a file opened for writing is the event observers wait for.
    ::close(descriptor);
}

struct ChangeNotification::Observer::Watch {
    int inotify = -1;
    int wake = -1;
    std::thread thread;

    // The thread is woken and joined before the descriptors close, because it still polls them
    // until then. The join also means an observer must not be destroyed from inside its own
    // callback.
    ~Watch() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
            thread.join();
        }
        if (inotify >= 0) {
            ::close(inotify);
        }
        if (wake >= 0) {
            ::close(wake);
        }
    }

    void run(const std::function<void()>& onChange) const {
        alignas(inotify_event) char buffer[4096];
        pollfd descriptors[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
        while (true) {
            if (::poll(descriptors, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Checked before the folder's events, so once destruction has begun no further batch
            // is read.
            if (descriptors[1].revents != 0) {
                return;
            }
            const ssize_t length = ::read(inotify, buffer, sizeof buffer);
            if (length <= 0) {
                continue;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && name() == event->name) {
                    onChange();
                }
                // Records vary in length: a 16-byte header with a 32-byte padded name moves the
                // offset by 48.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
};

ChangeNotification::Observer::Observer(const std::filesystem::path& storageRoot,
                                       std::function<void()> onChange)
    : watch_(std::make_unique<Watch>()) {
    const std::filesystem::path folder = StoragePaths{storageRoot}.locksURL();
    createPrivateDirectories(folder);
    watch_->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    watch_->wake = ::eventfd(0, EFD_CLOEXEC);
    // The folder is watched rather than the file, so the file need not exist yet. A throw here
    // destroys the Watch, which closes whatever was opened and skips the join, as no thread runs
    // yet.
    if (watch_->inotify < 0 || watch_->wake < 0 ||
        ::inotify_add_watch(watch_->inotify, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        throw StorageError(folder, "Couldn’t watch the folder “" + folder.string() +
                                       "” for changes: " + std::strerror(errno) + ".");
    }
    watch_->thread =
        std::thread([watch = watch_.get(), callback = std::move(onChange)] { watch->run(callback); });
}

ChangeNotification::Observer::~Observer() = default;

} // namespace corvane
