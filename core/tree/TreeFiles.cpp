/*
 * Handles the files and folders below an output folder: checking relative paths, creating folders,
 * listing, replacing files and tidying up. Paths are split into components, and a link standing in
 * for a folder or file is told apart with lstat. A file is written through a temporary neighbour
 * whose name follows a fixed pattern, and the cleanup functions recognise leftovers by that same
 * pattern. Listing and tidying mostly pass over what they can't read, whereas creating folders and
 * writing files report failures as exceptions.
 */
#include "core/tree/TreeFiles.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/Uuid.h"
#include "core/tree/OutputFolderAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Looks at the item itself: a link to a folder is a link here, not a folder. A failed lookup gives
// false.
bool lstatIs(const fs::path& path, mode_t type) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

[[noreturn]] void throwErrno(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A folder that can't be listed counts as not empty, so callers leave it alone.
bool isEmptyFolder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    return !error && it == fs::directory_iterator{};
}

// The name must keep the form that isLeftoverTemporaryName tests, or a leftover would not be found
// again. The random part gives two writes of one target different names.
fs::path temporaryPathBeside(const fs::path& target) {
    return target.parent_path() / (".corvane-" + Uuid::random().toString() + ".tmp");
}

// Keeps empty pieces: "a//b" gives "a", "" and "b", and an empty text gives one empty piece. The
// views point into the argument's text, which must outlive them.
std::vector<std::string_view> splitPieces(std::string_view relativePath) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto slash = relativePath.find('/', start);
        pieces.push_back(relativePath.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return pieces;
}

// A regular file itself, not a link to one. The folder listing's own file type answers this
// without a lookup for each entry (a listing runs over every file of the folder each write).
bool isRegularFileEntry(const fs::directory_entry& entry) {
    std::error_code error;
    if (entry.is_symlink(error) || error) {
        return false;
    }
    return entry.is_regular_file(error) && !error;
}

bool isLeftoverTemporaryName(const std::string& name) {
    // The lengths of ".corvane-", a UUID's text and ".tmp", 49 in all.
    return name.size() == 9 + 36 + 4 && name.starts_with(".corvane-") && name.ends_with(".tmp");
}

void removeTemporaryFilesBelow(const fs::path& folder) {
    if (!isRealDirectory(folder)) {
        return;
    }
    // The iterator doesn't follow links to folders by default, so the removal stays below this
    // folder. An error ends the walk quietly.
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        if (isRegularFileEntry(*it) && isLeftoverTemporaryName(it->path().filename().string())) {
            ::unlink(it->path().c_str());
        }
    }
}

} // namespace

// Joins as text: "/out" and "messages/a.md" give "/out/messages/a.md", and "/out/" gets no second
// slash. Nothing is checked here, so a path from outside must pass isSafeRelativePath first.
std::string pathInside(const fs::path& root, std::string_view relativePath) {
    std::string text = root.native();
    if (!text.empty() && !text.ends_with('/')) {
        text += '/';
    }
    text += relativePath;
    return text;
}

bool isSafeRelativePath(std::string_view relativePath) {
    for (const auto piece : splitPieces(relativePath)) {
        // An empty piece rules out "", "/a", "a/" and "a//b". A name like "..b" passes, since only
        // the exact ".." climbs. A NUL would cut the path short in a system call.
        if (piece.empty() || piece == "." || piece == ".." || piece.find('\0') != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Goes down one level at a time, so that a link at any level is found before anything is created
// beyond it. The root must already exist, as it is not created here.
void ensureRealFolders(const fs::path& root, std::string_view relativeFolder) {
    if (relativeFolder.empty()) {
        return;
    }
    if (!isSafeRelativePath(relativeFolder)) {
        throw NotARealFolderError(root, relativeFolder);
    }
    fs::path current = root;
    std::string done;
    for (const auto piece : splitPieces(relativeFolder)) {
        current /= fs::path(std::string(piece));
        done += done.empty() ? std::string(piece) : "/" + std::string(piece);
        // EEXIST says only that something stands there; the next test decides whether it is a real
        // folder.
        if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) {
            throwErrno("mkdir", current, errno);
        }
        if (!isRealDirectory(current)) {
            throw NotARealFolderError(root, done);
        }
    }
}

void removeLeftoverTemporaryFiles(const fs::path& outputRoot) {
    for (const std::string_view folder : treeFolderNames) {
        removeTemporaryFilesBelow(outputRoot / folder);
    }
}

void removeLeftoverTemporaryFilesBelow(const fs::path& folder) {
    removeTemporaryFilesBelow(folder);
}

// For "messages/a.md", "messages" must be a real folder and "a.md" a regular file, so no link
// below the root is followed. The root itself is not tested.
std::optional<fs::path> resolveRegularFile(std::string_view relativePath, const fs::path& root) {
    if (!isSafeRelativePath(relativePath)) {
        return std::nullopt;
    }
    const auto pieces = splitPieces(relativePath);
    fs::path current = root;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        current /= fs::path(std::string(pieces[i]));
        const bool last = i + 1 == pieces.size();
        if (!lstatIs(current, last ? S_IFREG : S_IFDIR)) {
            return std::nullopt;
        }
    }
    return current;
}

namespace {

// Where `skipped` lies below `root`, relative to it, when it lies inside it at all. The root itself
// is never skipped: its files are listed like any other folder's.
std::optional<std::string> skippedEntry(const fs::path& root, const fs::path& skipped) {
    if (skipped.empty()) {
        return std::nullopt;
    }
    // Both paths are resolved so that links and different spellings compare equal. If either can't
    // be resolved, nothing is skipped.
    std::error_code error;
    const auto realRoot = fs::canonical(root, error);
    if (error) {
        return std::nullopt;
    }
    const auto realSkipped = fs::canonical(skipped, error);
    if (error) {
        return std::nullopt;
    }
    // With root "/out", "/out/x" gives "x" and is skipped, "/other" gives "../other" and is not,
    // and the root itself gives ".".
    const auto relative = realSkipped.lexically_relative(realRoot);
    if (relative.empty() || *relative.begin() == ".." || relative == ".") {
        return std::nullopt;
    }
    return relative.lexically_normal().generic_string();
}

// Calls `visit(relativePath, entry)` for each regular file below `root`, never entering `skipped`.
template <class Visit> void forEachRegularFile(const fs::path& root, const fs::path& skipped, Visit&& visit) {
    const auto skip = skippedEntry(root, skipped);
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    if (error) {
        return;
    }
    // The listing names every entry as `root` joined with names, none "." or "..": what follows
    // the root's own text is the relative path.
    const auto& rootText = root.native();
    // Both "/out" and "/out/" give 5, the position where the relative path begins.
    const std::size_t prefixLength = rootText.size() + (rootText.ends_with('/') ? 0 : 1);
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        const auto& full = it->path().native();
        if (full.size() <= prefixLength) {
            continue;
        }
        std::string relative = full.substr(prefixLength);
        if (skip && relative == *skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (!isRegularFileEntry(*it)) {
            continue;
        }
        visit(std::move(relative), *it);
    }
}

// Only the last component counts: "messages/.x" is hidden, ".x/a.md" is not.
bool isHiddenName(std::string_view relativePath) {
    const auto slash = relativePath.rfind('/');
    return relativePath.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with('.');
}

} // namespace

// Paths come in listing order, unsorted. A root that can't be listed gives an empty result, just
// like an empty folder.
std::vector<std::string> regularFiles(const fs::path& root, const TreeManifest& manifest,
                                      const fs::path& skipped) {
    std::vector<std::string> paths;
    forEachRegularFile(root, skipped, [&](std::string relative, const fs::directory_entry&) {
        if (!isHiddenName(relative) && !manifest.contains(relative)) {
            paths.push_back(std::move(relative));
        }
    });
    return paths;
}

std::vector<std::string>
unownedFilesRemovingTemporaries(const fs::path& root, const fs::path& skipped,
                                const std::function<bool(const std::string&)>& isOwned) {
    std::vector<std::string> paths;
    forEachRegularFile(root, skipped, [&](std::string relative, const fs::directory_entry& entry) {
        if (isHiddenName(relative)) {
            // A file with a temporary name elsewhere, such as directly in the root, is left in
            // place. Hidden files are not reported in either case.
            const bool inOwnFolder = relative.starts_with("messages/") || relative.starts_with("eml/") ||
                                     relative.starts_with("attachments/");
            if (inOwnFolder && isLeftoverTemporaryName(entry.path().filename().string())) {
                ::unlink(entry.path().c_str());
            }
            return;
        }
        if (!isOwned(relative)) {
            paths.push_back(std::move(relative));
        }
    });
    return paths;
}

bool isRealDirectory(const fs::path& path) {
    return lstatIs(path, S_IFDIR);
}

void removeEmptyFolders(const fs::path& folder) {
    if (!isRealDirectory(folder) ||
        OutputFolderAccess::probe(folder.string()) != OutputFolderAccess::Probe::directory) {
        return;
    }
    // Collected first, so the listing is finished before the recursion removes entries from the
    // folder.
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    if (error) {
        return;
    }
    for (const auto& entry : entries) {
        removeEmptyFolders(entry);
    }
    // Tested after the children: with "a/b" and nothing else, "b" goes first, which leaves "a"
    // empty and removable. The starting folder can go too.
    if (isEmptyFolder(folder)) {
        ::rmdir(folder.c_str());
    }
}

void pruneEmptyParents(const fs::path& folder, const fs::path& stop) {
    const auto stopPath = stop.lexically_normal().string();
    // The slash keeps "/output/a" from counting as inside "/out".
    const auto stopPrefix = stopPath.ends_with('/') ? stopPath : stopPath + "/";
    auto current = folder.lexically_normal();
    while (true) {
        auto text = current.string();
        // A trailing slash would make parent_path return the same folder again instead of the one
        // above.
        while (text.size() > 1 && text.ends_with('/')) {
            text.pop_back();
        }
        // From "/out/a/b" with stop "/out", "b" is removed, then "a" if that left it empty, and
        // the loop ends at "/out". A missing folder can't be listed and ends it at once; so does a
        // parent still holding a folder that rmdir failed to remove.
        if (text == stopPath || !text.starts_with(stopPrefix) || !isEmptyFolder(text)) {
            return;
        }
        ::rmdir(text.c_str());
        current = fs::path(text).parent_path();
    }
}

NotARealFolderError::NotARealFolderError(const fs::path&, std::string_view relativeFolder)
    : CorvaneError(
          "“" + std::string(relativeFolder) +
          "” in the output folder is not a real folder (a link or a file stands there); Corvane writes "
          "only into real folders.") {}

// The base class is built before path_, so the file name is read before the path is moved. The
// same holds for FileWriteError.
FileHardeningError::FileHardeningError(fs::path path, int errorNumber)
    : CorvaneError("Corvane couldn’t make “" + path.filename().string() +
                   "” read-only: " + std::strerror(errorNumber) + "."),
      path_(std::move(path)) {}

FileWriteError::FileWriteError(fs::path path, int errorNumber)
    : CorvaneError("The file “" + path.filename().string() +
                   "” couldn’t be saved: " + std::strerror(errorNumber) + "."),
      path_(std::move(path)), errorNumber_(errorNumber) {}

// Permissions are opened before the replacement and closed after it. When the last step fails, the
// new content is already in place and FileHardeningError reports only the missing protection.
void writeFileAtomically(std::string_view bytes, const fs::path& target, bool immutable) {
    fs::create_directories(target.parent_path());
    FileHardening::makeWritable(target);
    replaceFileAtomically(bytes, target, 0644);
    try {
        FileHardening::makeReadOnly(target, immutable);
    } catch (const fs::filesystem_error& error) {
        throw FileHardeningError(target, error.code().value());
    }
}

void replaceFileAtomically(std::string_view bytes, const fs::path& target, unsigned permissions) {
    try {
        atomicFile::replace(bytes, target, temporaryPathBeside(target), permissions);
    } catch (const AtomicFileError& error) {
        // A failure in the write step passes through unchanged; one in another step becomes a
        // FileWriteError naming the target, not the temporary file.
        if (error.step() == AtomicFileError::Step::write) {
            throw;
        }
        throw FileWriteError(target, error.code().value());
    }
}

namespace FileHardening {

// Setting takes the read-only route; clearing changes no permissions and only insists that the
// item exists, where a dangling link counts as existing.
void setImmutable(bool immutable, const fs::path& path) {
    if (immutable) {
        makeReadOnly(path, true);
    } else if (!fs::exists(fs::symlink_status(path))) {
        throwErrno("setImmutable", path, ENOENT);
    }
}

// The flag has no effect: either value gives mode 0444.
void makeReadOnly(const fs::path& path, bool) {
    if (::chmod(path.c_str(), 0444) != 0) {
        throwErrno("chmod", path, errno);
    }
}

void makeWritable(const fs::path& path) noexcept {
    // The test keeps chmod from following a link to a file elsewhere. A missing target is fine, as
    // on a first write, and a failed chmod is not reported.
    if (lstatIs(path, S_IFREG)) {
        ::chmod(path.c_str(), 0644);
    }
}

} // namespace FileHardening

} // namespace corvane
