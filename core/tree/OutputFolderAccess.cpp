#include "core/tree/OutputFolderAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

OutputFolderAccess OutputFolderAccess::open(const std::string& path, const std::optional<Bytes>& bookmark,
                                            const FolderBookmarks& bookmarks) {
    std::filesystem::path plain(path);
    if (!bookmark) {
        return OutputFolderAccess(std::move(plain), false, false, bookmarks);
    }
    auto resolved = bookmarks.resolve(*bookmark);
    if (!resolved) {
        return OutputFolderAccess(std::move(plain), false, false, bookmarks);
    }
    const bool started = bookmarks.startAccessing(resolved->url);
    return OutputFolderAccess(std::move(resolved->url), resolved->isStale, started, bookmarks);
}

OutputFolderAccess::Probe OutputFolderAccess::probe(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Probe::absent : Probe::denied;
    }
    if ((info.st_mode & S_IFMT) != S_IFDIR) {
        return Probe::absent;
    }
    return ::access(path.c_str(), R_OK | X_OK) == 0 ? Probe::directory : Probe::denied;
}

bool OutputFolderAccess::isSandboxed() {
    static const bool sandboxed = FolderBookmarks::live().isSandboxed();
    return sandboxed;
}

std::optional<Bytes> OutputFolderAccess::freshBookmark() const {
    return bookmarks_->create(url_);
}

void OutputFolderAccess::stopAccessing() const {
    if (isAccessingScope_) {
        bookmarks_->stopAccessing(url_);
    }
}

std::string_view toString(OutputFolderAccess::Probe probe) {
    switch (probe) {
    case OutputFolderAccess::Probe::directory:
        return "directory";
    case OutputFolderAccess::Probe::absent:
        return "absent";
    case OutputFolderAccess::Probe::denied:
        return "denied";
    }
    return "absent";
}

} // namespace corvane
