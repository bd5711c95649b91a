#pragma once

#include "core/base/LoggableError.h"
#include "core/tree/TreeFileRecord.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The file-system steps of the tree writer. Output folders change under our feet, so every
// path is examined at the moment of use and nothing is kept between calls.

// The folders a Smart Folder's tree is made of, directly in its output folder.
inline constexpr std::array<std::string_view, 3> treeFolderNames{"messages", "eml", "attachments"};

// The regular file a manifest path names below `root`, or nothing when the path has an empty,
// "." or ".." piece or any piece is not a real folder (last: a real regular file). Links are
// never followed.
std::optional<std::filesystem::path> resolveRegularFile(std::string_view relativePath,
                                                        const std::filesystem::path& root);

// Relative paths of regular files below `root` that are neither hidden (by their own name) nor
// keys of `manifest`, in enumeration order.
// `skipped` (the storage root, when an old Smart Folder's folder contains it) is never entered:
// nothing but SQLite may touch the database's files.
std::vector<std::string> regularFiles(const std::filesystem::path& root, const TreeManifest& manifest,
                                      const std::filesystem::path& skipped = {});

// The same for files `isOwned` does not claim, in the one walk that also removes the writer's
// leftover temporary files (see removeLeftoverTemporaryFiles): a write looks at its folder once.
// Only safe while the folder lock is held.
std::vector<std::string>
unownedFilesRemovingTemporaries(const std::filesystem::path& root, const std::filesystem::path& skipped,
                                const std::function<bool(const std::string&)>& isOwned);

// Removes, bottom-up, every folder below and including `folder` that is or becomes empty.
void removeEmptyFolders(const std::filesystem::path& folder);

bool isRealDirectory(const std::filesystem::path& path);

// Removes `folder` and its parents while each is empty and strictly inside `stop`.
void pruneEmptyParents(const std::filesystem::path& folder, const std::filesystem::path& stop);

// Writes through a hidden temporary file in the target's folder and a rename, so no reader
// ever sees part of a file; the result is read-only.
void writeFileAtomically(std::string_view bytes, const std::filesystem::path& target, bool immutable);

// The temporary-file-and-rename write alone, leaving the file with `permissions`; for files
// outside output folders.
void replaceFileAtomically(std::string_view bytes, const std::filesystem::path& target, unsigned permissions);

// The final step of a write failed: the file at `path` could not be saved.
class FileWriteError : public CorvaneError {
public:
    FileWriteError(std::filesystem::path path, int errorNumber);
    const std::filesystem::path& path() const { return path_; }
    int errorNumber() const { return errorNumber_; }

private:
    std::filesystem::path path_;
    int errorNumber_;
};

// A file was written but could not be made read-only afterwards; its new content is in place.
class FileHardeningError : public CorvaneError {
public:
    FileHardeningError(std::filesystem::path path, int errorNumber);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A link, a file or an unsafe name stands where the writer needs a real folder.
class NotARealFolderError : public CorvaneError {
public:
    NotARealFolderError(const std::filesystem::path& root, std::string_view relativeFolder);
};

// Whether a relative path has no empty, "." or ".." piece (and no NUL), so it stays below its root.
bool isSafeRelativePath(std::string_view relativePath);

// The text of `root / relativePath`, made without a path object.
std::string pathInside(const std::filesystem::path& root, std::string_view relativePath);

// Makes sure every piece of `relativeFolder` below `root` is a real folder, creating missing
// ones; a link or a file in the way is refused, so a write never leaves the root.
void ensureRealFolders(const std::filesystem::path& root, std::string_view relativeFolder);

// Removes the writer's own temporary files that an interrupted write left behind in the
// message, raw-message and attachment folders. Only safe while the folder lock is held.
void removeLeftoverTemporaryFiles(const std::filesystem::path& outputRoot);

// The same below any folder of Corvane's own; only safe while no other write into it runs.
void removeLeftoverTemporaryFilesBelow(const std::filesystem::path& folder);

// Linux has no user-immutable flag an ordinary user may set, so hardening is the read-only
// mode alone: written files are 0444 and made 0644 just before they are replaced or removed.
namespace FileHardening {

// Hardening re-applies the read-only mode; clearing it leaves the file as it is.
void setImmutable(bool immutable, const std::filesystem::path& path);
void makeReadOnly(const std::filesystem::path& path, bool immutable);
// Regular files only; never fails.
void makeWritable(const std::filesystem::path& path) noexcept;

} // namespace FileHardening

} // namespace corvane
