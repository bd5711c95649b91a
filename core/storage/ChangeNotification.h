#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

// Stands in for the system-wide notification the command-line tool posts after changing stored
// data: posting touches "locks/<bundle identifier>.changed" under the storage root, and an
// observer watches that file with inotify. Tied to the root, so a tool working on another root
// never signals the application.
class ChangeNotification {
public:
    ChangeNotification() = delete;

    // The bundle identifier followed by ".changed"; the tool and the application agree on it.
    static const std::string& name();

    static std::filesystem::path signalURL(const std::filesystem::path& storageRoot);

    // Signals every observer of the root. Never fails; a signal that cannot be written is lost.
    static void post(const std::filesystem::path& storageRoot);

    // Calls `onChange` on its own thread once per signal until it is destroyed.
    class Observer {
    public:
        // Throws StorageError naming the folder when it cannot be watched.
        Observer(const std::filesystem::path& storageRoot, std::function<void()> onChange);
        ~Observer();
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;

    private:
        struct Watch;
        std::unique_ptr<Watch> watch_;
    };
};

} // namespace corvane
