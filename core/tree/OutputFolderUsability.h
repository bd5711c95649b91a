#pragma once

#include "core/base/LoggableError.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A folder that can never hold a Smart Folder's files; what() is shown to the user as it is.
class OutputFolderUnusableError : public CorvaneError {
public:
    enum class Reason {
        // The storage root itself, or a folder that contains it: the tree writer's scans would walk
        // over the database files.
        storageRoot,
        containsStorageRoot,
        // proc, sysfs, devtmpfs and the like: files there are the kernel's, not ours.
        virtualFileSystem,
        notWritable,
        // A look-up failed for another reason than a missing folder: a network or FUSE mount whose
        // server is gone (ENOTCONN), an I/O error.
        unreachable,
    };

    OutputFolderUnusableError(Reason reason, std::string message)
        : CorvaneError(std::move(message)), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Checks run when the user picks an output folder, before any Smart Folder is compared with it.
class OutputFolderUsability {
public:
    OutputFolderUsability() = delete;

    // Why `candidate` can't serve as an output folder, or none when it can. Touches the file
    // system (path resolution, the mount table, one access check) but never lists a folder.
    static std::optional<OutputFolderUnusableError> check(const std::filesystem::path& candidate,
                                                          const std::filesystem::path& storageRoot);
    // Throws the error check() gives.
    static void require(const std::filesystem::path& candidate, const std::filesystem::path& storageRoot);

    // The type of the kernel-provided file system holding `folder` ("proc", "sysfs", …) according
    // to `mountInfo` (the text of /proc/self/mountinfo), or none for an ordinary one.
    static std::optional<std::string> virtualFileSystemType(const std::filesystem::path& folder,
                                                            std::string_view mountInfo);
    // The same from this process's mount table.
    static std::optional<std::string> virtualFileSystemType(const std::filesystem::path& folder);
};

} // namespace corvane
